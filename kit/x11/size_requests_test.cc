#include "kit/x11/size_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SOUI {
namespace {

using sarnovel::platform::LONG;
using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

// One thing that happens to a window under a manager, in the order the layer sees it.
struct Step {
  enum Kind { kAsk, kConfigure, kWait } kind;
  LONG width = 0, height = 0;  // kWait: width is the milliseconds that pass, then Expire
};
Step Ask(LONG width, LONG height) { return {Step::kAsk, width, height}; }
Step Configure(LONG width, LONG height) { return {Step::kConfigure, width, height}; }
Step Wait(LONG ms) { return {Step::kWait, ms, 0}; }

constexpr LONG kBound = static_cast<LONG>(SizeRequests::kAnswerBoundMs);
constexpr LONG kForget = static_cast<LONG>(SizeRequests::kForgetMs);

// The layer's side: a request is the size the program set; a configure or an expiry changes it
// only when the bookkeeping says the window has that size, and a late answer that leaves the
// server at an older size has the layer ask for its own again. Returns the size the DPI step
// reads.
SIZE SizeAfter(const std::vector<Step>& steps) {
  SizeRequests requests;
  SIZE layer{500, 320};
  uint64_t now_ms = 1000;
  for (const Step& s : steps) {
    const RECT rect{100, 80, 100 + s.width, 80 + s.height};
    switch (s.kind) {
      case Step::kAsk:
        layer = SIZE{s.width, s.height};
        requests.Asked(rect, now_ms);
        break;
      case Step::kConfigure:
        switch (requests.Configured(rect, now_ms)) {
          case SizeRequests::Verdict::kTaken:
            layer = SIZE{s.width, s.height};
            break;
          case SizeRequests::Verdict::kKept:
            break;
          case SizeRequests::Verdict::kAskAgain:
            requests.Asked(RECT{100, 80, 100 + layer.cx, 80 + layer.cy}, now_ms);
            break;
        }
        break;
      case Step::kWait:
        now_ms += static_cast<uint64_t>(s.width);
        if (auto taken = requests.Expire(now_ms)) layer = SIZE{taken->right - taken->left, taken->bottom - taken->top};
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
      {"a resize to a size asked long ago is followed",
       {Ask(2000, 1240), Ask(1750, 1085), Wait(kBound), Wait(kForget), Configure(2000, 1240)},
       {2000, 1240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SIZE read = SizeAfter(c.steps);
    EXPECT_EQ(read.cx, c.reads.cx);
    EXPECT_EQ(read.cy, c.reads.cy);
  }
}

}  // namespace
}  // namespace SOUI
