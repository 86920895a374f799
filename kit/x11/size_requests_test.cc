#include "kit/x11/size_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SOUI {
namespace {

using sarnovel::platform::LONG;
using sarnovel::platform::POINT;
using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

// One thing that happens to a window, in the order the layer sees it. A place, where a row
// gives one, is the request's or the notice's; the others stand at 100,80. A real notice's place
// is where the window stands as it is read. A notice tells where the server shows the window,
// unless it repeats an answer given before.
struct Step {
  enum Kind { kAsk, kConfigure, kWait, kManagerStarted } kind;
  LONG width = 0, height = 0;  // kWait: width is the milliseconds that pass, then Expire
  LONG x = 100, y = 80;
  bool synthetic = false;  // kConfigure: the manager's own notice (send_event)
  bool repeat = false;     // kConfigure: the manager's repeat; the server shows what it did
};
Step Ask(LONG width, LONG height) { return {Step::kAsk, width, height}; }
Step AskAt(LONG x, LONG y, LONG width, LONG height) { return {Step::kAsk, width, height, x, y}; }
Step Configure(LONG width, LONG height) { return {Step::kConfigure, width, height}; }
Step ConfigureAt(LONG x, LONG y, LONG width, LONG height) { return {Step::kConfigure, width, height, x, y}; }
Step SyntheticAt(LONG x, LONG y, LONG width, LONG height) { return {Step::kConfigure, width, height, x, y, true}; }
Step Repeat(LONG width, LONG height) { return {Step::kConfigure, width, height, 100, 80, true, true}; }
Step RepeatAt(LONG x, LONG y, LONG width, LONG height) { return {Step::kConfigure, width, height, x, y, true, true}; }
Step Wait(LONG ms) { return {Step::kWait, ms, 0}; }
Step ManagerStarted() { return {Step::kManagerStarted}; }
// A manager's whole answer: the server's notice, then three of its own.
std::vector<Step> Answered(LONG width, LONG height, LONG x = 100, LONG y = 80) {
  return {ConfigureAt(x, y, width, height), SyntheticAt(x, y, width, height), SyntheticAt(x, y, width, height),
          SyntheticAt(x, y, width, height)};
}
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

constexpr LONG kBound = static_cast<LONG>(SizeRequests::kAnswerBoundMs);

// A stream of requests, the first one's size never asked again: 33 of them, a desktop's scale
// setting run back and forth.
std::vector<Step> Stream() {
  std::vector<Step> steps{Ask(1100, 682)};
  const SIZE sizes[] = {{1250, 775}, {1500, 930}, {1750, 1085}, {2000, 1240}, {1750, 1085}, {1500, 930}};
  for (int i = 0; i < 32; ++i) steps.push_back(Ask(sizes[i % 6].cx, sizes[i % 6].cy));
  return steps;
}
// The manager's whole answers to the stream's requests, in order, late.
std::vector<Step> StreamAnswered() {
  std::vector<Step> steps;
  for (const Step& s : Stream()) steps = Then(steps, Answered(s.width, s.height));
  return steps;
}

// Rectangles that never recur, `count` of them a pixel apart, each answered at once or, `late`,
// all answered after the last is asked.
std::vector<Step> Drifting(int count, bool late) {
  std::vector<Step> asks, answers;
  for (LONG i = 0; i < count; ++i) {
    asks.push_back(Ask(1000 + i, 620));
    (late ? answers : asks).push_back(Configure(1000 + i, 620));
  }
  return Then(asks, answers);
}

// The layer's side: a request is the rectangle the program set; a configure or an expiry changes
// it only when the bookkeeping says the window has that rectangle, a late answer that leaves
// the server at an older one has the layer ask for its own again, and what the bookkeeping
// cannot tell has it take the place where the server shows the window at the layer's size.
// Returns the rectangle the DPI step reads.
RECT RectAfter(const std::vector<Step>& steps) {
  SizeRequests requests;
  RECT layer{100, 80, 600, 400};
  RECT server = layer;
  auto follow_server = [&] {
    if (server.right - server.left == layer.right - layer.left &&
        server.bottom - server.top == layer.bottom - layer.top)
      layer = server;
  };
  uint64_t now_ms = 1000;
  for (const Step& s : steps) {
    const RECT rect{s.x, s.y, s.x + s.width, s.y + s.height};
    switch (s.kind) {
      case Step::kAsk:
        layer = rect;
        requests.Asked(rect, now_ms);
        break;
      case Step::kConfigure:
        if (!s.repeat) server = rect;
        switch (requests.Configured(rect, s.synthetic, now_ms)) {
          case SizeRequests::Verdict::kTaken:
            layer = rect;
            break;
          case SizeRequests::Verdict::kKept:
            break;
          case SizeRequests::Verdict::kAskAgain:
            requests.Asked(layer, now_ms);
            break;
          case SizeRequests::Verdict::kFollowServer:
            follow_server();
            break;
        }
        break;
      case Step::kWait:
        now_ms += static_cast<uint64_t>(s.width);
        if (const auto expiry = requests.Expire(now_ms)) {
          if (expiry->verdict == SizeRequests::Verdict::kTaken) {
            layer = expiry->rect;
          } else {
            follow_server();
          }
        }
        break;
      case Step::kManagerStarted:
        requests.ManagerChanged(now_ms);
        break;
    }
  }
  return layer;
}

// The orders a manager answers in, each ending where a display change would read the window's
// size (the main window's sizes at 192, 168, 150 and 100 % on a 1600 x 1000 screen).
TEST(SizeRequests, TheSizeADisplayChangeReadsWhateverOrderTheManagerAnswersIn) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    SIZE reads;
    POINT at{100, 80};  // where the window stands then
  } cases[] = {
      {"an older request's answer after a newer request: the newer one's size",
       {Ask(2000, 1240), Ask(1750, 1085), Configure(2000, 1240)},
       {1750, 1085}},
      {"several older answers, late, in turn",
       {Ask(2000, 1240), Ask(1750, 1085), Ask(1500, 930), Configure(2000, 1240), Configure(1750, 1085)},
       {1500, 930}},
      {"the latest answered",
       {Ask(2000, 1240), Ask(1750, 1085), Configure(2000, 1240), Configure(1750, 1085)},
       {1750, 1085}},
      {"the manager's clamp to a new minimum gives the latest size before an older answer",
       {Ask(1500, 930), Ask(1000, 620), Configure(1000, 620), Configure(1500, 930)},
       {1000, 620}},
      {"an older answer after the latest one: the layer asks for its size again and waits",
       {Ask(1500, 930), Ask(1000, 620), Configure(1000, 620), Configure(1500, 930), Configure(1200, 700)},
       {1000, 620}},
      {"... then the latest request's own answer",
       {Ask(1500, 930), Ask(1000, 620), Configure(1000, 620), Configure(1500, 930), Configure(1000, 620)},
       {1000, 620}},
      {"a size asked again after another: the first answer is the first request's",
       {Ask(1000, 620), Ask(1250, 775), Ask(1000, 620), Configure(1000, 620), Configure(1250, 775)},
       {1000, 620}},
      {"a request never answered: the program's size", {Ask(1750, 1085), Wait(kBound)}, {1750, 1085}},
      {"a request never answered: the manager's resize after the bound is followed",
       {Ask(1750, 1085), Wait(kBound), Configure(1600, 1000)},
       {1600, 1000}},
      {"an older answer clamped by the manager after a newer request",
       {Ask(2000, 1240), Ask(1142, 708), Configure(1600, 1000)},
       {1142, 708}},
      {"an older answer clamped, then the newer one's answer",
       {Ask(2000, 1240), Ask(1142, 708), Configure(1600, 1000), Configure(1142, 708)},
       {1142, 708}},
      {"an older answer clamped, the newer one never answered: the clamp, after the bound",
       {Ask(2000, 1240), Ask(1142, 708), Configure(1600, 1000), Wait(kBound - 1)},
       {1142, 708}},
      {"... and once the bound has passed",
       {Ask(2000, 1240), Ask(1142, 708), Configure(1600, 1000), Wait(kBound - 1), Wait(1)},
       {1600, 1000}},
      {"the latest request clamped to the screen: followed after the bound",
       {Ask(2000, 1240), Configure(1600, 1000), Wait(kBound)},
       {1600, 1000}},
      {"a manager's own resize (maximise, clamp) with nothing pending", {Configure(1600, 1000)}, {1600, 1000}},
      {"a manager's own resize after the latest answer",
       {Ask(1750, 1085), Configure(1750, 1085), Configure(1600, 1000)},
       {1600, 1000}},
      {"a user's drag while a request is pending: the request's size",
       {Ask(1750, 1085), Configure(1700, 1000)},
       {1750, 1085}},
      {"a user's drag while a request is pending, the request answered, the drag going on",
       {Ask(1750, 1085), Configure(1700, 1000), Configure(1750, 1085), Configure(1690, 990)},
       {1690, 990}},
      {"a user's drag while a request is never answered: the drag's last size after the bound",
       {Ask(1750, 1085), Configure(1700, 1000), Configure(1690, 990), Wait(kBound)},
       {1690, 990}},
      {"a busy manager still answering older requests keeps the latest waiting past the bound",
       {Ask(2000, 1240), Ask(1750, 1085), Ask(1500, 930), Wait(kBound - 100), Configure(2000, 1240), Wait(kBound - 100),
        Configure(1600, 1000), Wait(kBound - 100)},
       {1500, 930}},
      {"an older request's answer after the manager fell silent is still not taken",
       {Ask(2000, 1240), Ask(1750, 1085), Wait(kBound), Configure(2000, 1240)},
       {1750, 1085}},
      {"a notice of a size asked long ago is no size of the user's",
       {Ask(2000, 1240), Ask(1750, 1085), Wait(kBound), Wait(600000), Configure(2000, 1240)},
       {1750, 1085}},
      {"a resize of the user's forgets what was asked before it: a resize to that size is followed",
       Then(Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(1750, 1085)),
            {Configure(1600, 1000), Configure(2000, 1240)}),
       {2000, 1240}},
      {"... as does a clamp of the manager's taken after the bound",
       {Ask(2000, 1240), Ask(1750, 1085), Configure(1600, 1000), Wait(kBound), Configure(2000, 1240)},
       {2000, 1240}},
      // However many requests a stream makes, and however late a notice of one of them comes.
      {"a stream of 33, answered in order: the latest", Then(Stream(), StreamAnswered()), {1500, 930}},
      {"... then the first answer repeated",
       Then(Then(Stream(), StreamAnswered()), {Wait(250), Repeat(1100, 682)}),
       {1500, 930}},
      {"... then the first answered again by a manager restarted after a minute",
       Then(Then(Stream(), StreamAnswered()), Then({Wait(60000), ManagerStarted()}, Answered(1100, 682))),
       {1500, 930}},
      {"... then a resize of the user's to the first size, after the bound",
       Then(Then(Stream(), StreamAnswered()), Then({Wait(kBound)}, Answered(1100, 682))),
       {1100, 682}},
      {"answered at once, then again by a manager restarted after a minute",
       Then(Then(Then({Ask(2000, 1240)}, Answered(2000, 1240)), Then({Ask(1750, 1085)}, Answered(1750, 1085))),
            Then({Wait(60000), ManagerStarted()}, Then(Answered(2000, 1240), Answered(1750, 1085)))),
       {1750, 1085}},
      // A manager holds every request sent, a rectangle asked again too, until it answers it.
      {"a size asked again while the manager holds an older request: the first answer is not the latest's",
       {Ask(1000, 620), Ask(1250, 775), Ask(1000, 620), Configure(1000, 620), Configure(1100, 700),
        Configure(1250, 775)},
       {1000, 620}},
      {"... the manager silent past the bound before it answers the rest",
       {Ask(1000, 620), Ask(1250, 775), Ask(1000, 620), Configure(1000, 620), Wait(kBound + 500), Configure(1250, 775),
        Wait(kBound + 500), Configure(1000, 620)},
       {1000, 620}},
      // Once every request is answered and the manager has said nothing of them for the bound,
      // what the server shows is the window's: the user's resize and move to a rectangle the
      // program asked before (96 -> 120 -> 96 dpi, then the window sized to the 120 dpi size).
      {"every request answered, the user's resize to an earlier size after the bound, without a manager",
       {Ask(1250, 775), Configure(1250, 775), Ask(1000, 620), Configure(1000, 620), Wait(kBound), Configure(1250, 775)},
       {1250, 775}},
      {"... under a manager",
       Then(Then(Then(Then({Ask(1250, 775)}, Answered(1250, 775)), Then({Ask(1000, 620)}, Answered(1000, 620))),
                 {Wait(kBound)}),
            Answered(1250, 775)),
       {1250, 775}},
      {"... within the bound it may still be the manager's: the program's size",
       Then(Then(Then(Then({Ask(1250, 775)}, Answered(1250, 775)), Then({Ask(1000, 620)}, Answered(1000, 620))),
                 {Wait(kBound - 1)}),
            Answered(1250, 775)),
       {1000, 620}},
      {"every request answered, the user's move to an earlier place after the bound",
       Then(Then(Then(Then(Then({AskAt(100, 80, 1000, 620)}, Answered(1000, 620, 100, 80)),
                           Then({AskAt(40, 30, 1250, 775)}, Answered(1250, 775, 40, 30))),
                      Then({AskAt(40, 30, 1000, 620)}, Answered(1000, 620, 40, 30))),
                 {Wait(kBound)}),
            {SyntheticAt(100, 80, 1000, 620)}),
       {1000, 620},
       {100, 80}},
      {"... within the bound it may still be the manager's repeat: the program's place",
       Then(Then(Then(Then({AskAt(100, 80, 1000, 620)}, Answered(1000, 620, 100, 80)),
                      Then({AskAt(40, 30, 1000, 620)}, Answered(1000, 620, 40, 30))),
                 {Wait(kBound - 1)}),
            {RepeatAt(100, 80, 1000, 620)}),
       {1000, 620},
       {40, 30}},
      {"... or the user's move back to a place once asked, which the manager tells as it tells a repeat: where "
       "the server shows it",
       Then(Then(Then(Then(Then({AskAt(460, 290, 1000, 620)}, Answered(1000, 620, 460, 290)),
                           Then({AskAt(0, 0, 2000, 1240)}, Answered(2000, 1240, 0, 0))),
                      Then({AskAt(0, 0, 1000, 620)}, Answered(1000, 620, 0, 0))),
                 {Wait(kBound - 1)}),
            {SyntheticAt(460, 290, 1000, 620)}),
       {1000, 620},
       {460, 290}},
      {"... then the manager's answer at the program's place repeated: still where the server shows it",
       Then(Then(Then(Then(Then({AskAt(460, 290, 1000, 620)}, Answered(1000, 620, 460, 290)),
                           Then({AskAt(0, 0, 2000, 1240)}, Answered(2000, 1240, 0, 0))),
                      Then({AskAt(0, 0, 1000, 620)}, Answered(1000, 620, 0, 0))),
                 {Wait(kBound - 1)}),
            {SyntheticAt(460, 290, 1000, 620), Wait(250), RepeatAt(0, 0, 1000, 620)}),
       {1000, 620},
       {460, 290}},
      {"a request never answered keeps a notice of an older size the manager's after the bound",
       {Ask(1250, 775), Configure(1250, 775), Ask(1000, 620), Wait(kBound), Wait(60000), Configure(1250, 775)},
       {1000, 620}},
      {"a request left waiting on a manager that ended: the user's resize after the bound",
       {Ask(1250, 775), Configure(1250, 775), Ask(1000, 620), ManagerStarted(), Wait(kBound), Configure(1250, 775)},
       {1250, 775}},
      // One answer is the server's notice and the manager's own ones, which it may repeat later.
      {"one real and three synthetic notices of an older size while at another step",
       Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(2000, 1240)),
       {1750, 1085}},
      {"... the latest never answered: the older answer is no size of the user's after the bound",
       Then(Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(2000, 1240)), {Wait(kBound)}),
       {1750, 1085}},
      {"... the latest answered, then the older answer repeated",
       Then(Then(Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(2000, 1240)), Answered(1750, 1085)),
            {Wait(250), Repeat(2000, 1240)}),
       {1750, 1085}},
      {"each answered at once, the first repeated after the second",
       Then(Then(Then({Ask(2000, 1240)}, Answered(2000, 1240)), Then({Ask(1750, 1085)}, Answered(1750, 1085))),
            {Wait(250), Repeat(2000, 1240), Wait(kBound)}),
       {1750, 1085}},
      {"a size asked again after another, each answered whole: the second answer of it is new",
       Then(Then(Then({Ask(1000, 620), Ask(1250, 775), Ask(1000, 620)}, Answered(1000, 620)), Answered(1250, 775)),
            Then(Answered(1000, 620), {Wait(250), Repeat(1250, 775)})),
       {1000, 620}},
      {"... and a drag right after it is followed",
       Then(Then(Then({Ask(1000, 620), Ask(1250, 775), Ask(1000, 620)}, Answered(1000, 620)), Answered(1250, 775)),
            Then(Answered(1000, 620), {Configure(1100, 700)})),
       {1100, 700}},
      {"a maximise right after a stream is followed",
       Then(Then(Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(2000, 1240)), Answered(1750, 1085)),
            Answered(1280, 800)),
       {1280, 800}},
      {"the manager's clamp of the latest request right after a stream, after the bound",
       Then(Then({Ask(2000, 1240), Ask(1750, 1085)}, Answered(2000, 1240)), Then(Answered(1280, 800), {Wait(kBound)})),
       {1280, 800}},
      {"a move of the manager's after the latest answer is followed",
       Then(Then({Ask(1750, 1085)}, Answered(1750, 1085)), {SyntheticAt(40, 30, 1750, 1085)}),
       {1750, 1085},
       {40, 30}},
      // The records are bounded, far above any stream's rectangles, by those answered first.
      {"a thousand rectangles that never recur, each answered", Drifting(1000, false), {1999, 620}},
      {"... then an older one's answer repeated within the bound",
       Then(Drifting(1000, false), {Wait(250), Repeat(1998, 620)}),
       {1999, 620}},
      {"a thousand rectangles that never recur, answered late", Drifting(1000, true), {1999, 620}},
      // A request's place: only the manager's own notice tells it.
      {"asked at 0,0 (a maximise), the server's notice read before the manager moved the frame",
       {AskAt(0, 0, 1280, 800), ConfigureAt(100, 80, 1280, 800), SyntheticAt(0, 0, 1280, 800),
        SyntheticAt(0, 0, 1280, 800)},
       {1280, 800},
       {0, 0}},
      {"the right size at an older place, the latest asked at another and the manager silent meanwhile",
       Then(Then({AskAt(100, 70, 1750, 1085), AskAt(0, 0, 1750, 1085), Wait(kBound)}, Answered(1750, 1085, 100, 70)),
            {SyntheticAt(0, 0, 1750, 1085), SyntheticAt(0, 0, 1750, 1085)}),
       {1750, 1085},
       {0, 0}},
      {"the right size at an older place, the latest never answered: where the server shows it after the bound",
       Then(Then({AskAt(100, 70, 1750, 1085), AskAt(0, 0, 1750, 1085)}, Answered(1750, 1085, 100, 70)), {Wait(kBound)}),
       {1750, 1085},
       {100, 70}},
      {"... before the bound: the program's place",
       Then(Then({AskAt(100, 70, 1750, 1085), AskAt(0, 0, 1750, 1085)}, Answered(1750, 1085, 100, 70)),
            {Wait(kBound - 1)}),
       {1750, 1085},
       {0, 0}},
      // A manager that merges a rectangle asked twice in a row answers it once: the latest
      // request of that size waiting, the next answer of it is taken for the older request's.
      {"the user's move back to a place once asked while the latest waits so: where the server shows it after the "
       "bound",
       Then(Then(Then(Then({AskAt(200, 120, 1000, 620), AskAt(200, 120, 1000, 620)}, Answered(1000, 620, 200, 120)),
                      Then({AskAt(0, 0, 2000, 1240)}, Answered(2000, 1240, 0, 0))),
                 {AskAt(0, 0, 1000, 620), ConfigureAt(0, 0, 1000, 620), SyntheticAt(200, 120, 1000, 620)}),
            {Wait(kBound)}),
       {1000, 620},
       {200, 120}},
      // Without a manager the server answers each request at once with its own notice.
      {"no manager: another client's resize",
       {Ask(1000, 620), Configure(1000, 620), Configure(1132, 768)},
       {1132, 768}},
      {"no manager: the kit's own edge drag, its notices read late, then another client's resize",
       {Ask(1000, 620), Ask(1010, 630), Ask(1000, 620), Configure(1000, 620), Configure(1010, 630),
        Configure(1000, 620), Configure(1132, 768)},
       {1132, 768}},
      {"no manager: the kit's own edge drag back to its first size",
       {Ask(1000, 620), Ask(1010, 630), Ask(1000, 620), Configure(1000, 620), Configure(1010, 630),
        Configure(1000, 620), Wait(kBound)},
       {1000, 620}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT read = RectAfter(c.steps);
    EXPECT_EQ(read.right - read.left, c.reads.cx);
    EXPECT_EQ(read.bottom - read.top, c.reads.cy);
    EXPECT_EQ(read.left, c.at.x);
    EXPECT_EQ(read.top, c.at.y);
  }
}

// Nothing is forgotten by time or count, so the records must stay few on their own: one a
// rectangle asked, and the kit's own drag, the user's resize, forgets what was answered before.
TEST(SizeRequests, TheRecordsStayAHandful) {
  SizeRequests requests;
  uint64_t now_ms = 1000;
  for (int round = 0; round < 100; ++round) {
    for (const Step& s : Stream()) requests.Asked(RECT{s.x, s.y, s.x + s.width, s.y + s.height}, now_ms += 50);
  }
  EXPECT_EQ(requests.Kept(), 5u) << "the stream's distinct rectangles";

  // Without a manager, a drag across the screen, each notice read two moves late.
  for (LONG x = 0; x < 1000; ++x) {
    requests.Asked(RECT{x, 80, x + 1000, 700}, now_ms += 16, true);
    if (x >= 2) {
      EXPECT_EQ(requests.Configured(RECT{x - 2, 80, x + 998, 700}, false, now_ms), SizeRequests::Verdict::kKept);
    }
  }
  EXPECT_LE(requests.Kept(), 5u + 3u) << "the stream's, never answered, and the drag's still to be heard";
  EXPECT_EQ(requests.Configured(RECT{998, 80, 1998, 700}, false, now_ms), SizeRequests::Verdict::kKept);
  EXPECT_EQ(requests.Configured(RECT{999, 80, 1999, 700}, false, now_ms), SizeRequests::Verdict::kTaken);

  // Rectangles that never recur (the manager keeping up with each, or stopped) stay within the
  // bound, and the latest is still told from older ones.
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "each answered" : "none answered");
    SizeRequests drifting;
    for (LONG i = 0; i < 10000; ++i) {
      drifting.Asked(RECT{100, 80, 1100 + i, 700}, now_ms += 10);
      if (answered) {
        EXPECT_EQ(drifting.Configured(RECT{100, 80, 1100 + i, 700}, false, now_ms), SizeRequests::Verdict::kTaken);
      }
    }
    EXPECT_LE(drifting.Kept(), SizeRequests::kKeptRequests);
    // An older one's answer: late, or once more, which leaves the server at it.
    EXPECT_EQ(drifting.Configured(RECT{100, 80, 11098, 700}, false, now_ms),
              answered ? SizeRequests::Verdict::kAskAgain : SizeRequests::Verdict::kKept);
    if (!answered) {
      EXPECT_EQ(drifting.Configured(RECT{100, 80, 11099, 700}, false, now_ms), SizeRequests::Verdict::kTaken);
    }
  }
}

}  // namespace
}  // namespace SOUI
