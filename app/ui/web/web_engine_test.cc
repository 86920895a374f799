// The engine through its C interface, loaded as the program loads it, fetching from loopback
// servers through the program's fetcher and from file pages, callbacks pumped on this thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/online/testing/loopback_server.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/test_window.h"

namespace sarnovel::ui {
namespace {

using online_testing::LoopbackServer;
using online_testing::Reply;
using platform::testing::PumpUntil;

// The fixture's queue is built with this message, and the window handler runs the queue when it
// arrives.
constexpr platform::UINT kEngineRunTasks = platform::WM_APP + 31;
// Set again by each fixture's constructor. The callbacks below are plain functions that cannot
// reach the fixture, so they find the engine's functions here.
const WkeApi* g_api = nullptr;

// A null string gives an empty one, and a character outside ASCII becomes '?', so events can be
// compared as plain text.
std::string Narrow(const wchar_t* w) {
  std::string out;
  for (; w && *w; ++w) out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
  return out;
}
// Widens byte by byte, which is right for ASCII only; the addresses the tests load are ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

Reply Answer(int status, std::string body, std::string location = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  if (!location.empty()) r.headers.emplace_back("Location", location);
  return r;
}

// What the callbacks saw, in order.
struct Recorder {
  std::vector<std::string> events;
  // Makes OnNavigation refuse the second navigation since the recorder was last reset.
  bool veto_second_hop = false;
  int navigations = 0;
  // Goes false at the first bad callback info and stays so until the recorder is reset; a test
  // checks it once after the load.
  bool info_ok = true;
  int finishes = 0;

  // Can only be asked from inside a callback, as the engine gives no info outside one. want_main
  // says which kind of frame the caller expects the callback to be about.
  void CheckInfo(wkeWebView view, bool want_main) {
    const wkeTempCallbackInfo* info = g_api->wkeGetTempCallbackInfo(view);
    if (info == nullptr || info->size < 48 || info->frame == nullptr ||
        (g_api->wkeIsMainFrame(view, info->frame) != 0) != want_main)
      info_ok = false;
  }
};

// Records one string such as "finish:main:ok:" plus the address. A callback without info is
// recorded as "sub" and also clears info_ok.
void OnFinish(wkeWebView view, void* p, const wkeString url, wkeLoadingResult result, const wkeString) {
  auto* r = static_cast<Recorder*>(p);
  const wkeTempCallbackInfo* info = g_api->wkeGetTempCallbackInfo(view);
  const bool main = info && g_api->wkeIsMainFrame(view, info->frame);
  // Indexed by the result's value, so the names must stay in the order of the engine's result
  // values.
  static const char* kResults[] = {"ok", "failed", "cancelled"};
  r->events.push_back(std::string("finish:") + (main ? "main:" : "sub:") + kResults[result] + ":" +
                      Narrow(g_api->wkeGetStringW(url)));
  ++r->finishes;
  if (!info || info->size < 48) r->info_ok = false;
}
void OnFail(wkeWebView view, void* p, const char* url, wkeNetJob) {
  static_cast<Recorder*>(p)->events.push_back(std::string("fail:") + url);
  (void)view;
}
// Returning 0 lets the request go on, as the "end:" events after "begin:" show.
int OnBegin(wkeWebView view, void* p, const char* url, wkeNetJob job) {
  auto* r = static_cast<Recorder*>(p);
  r->events.push_back(std::string("begin:") + url);
  if (job == nullptr || g_api->wkeGetTempCallbackInfo(view) == nullptr) r->info_ok = false;
  return 0;
}
void OnEnd(wkeWebView, void* p, const char* url, wkeNetJob, void*, int) {
  static_cast<Recorder*>(p)->events.push_back(std::string("end:") + url);
}
void OnUrl(wkeWebView view, void* p, const wkeString url) {
  auto* r = static_cast<Recorder*>(p);
  r->events.push_back("url:" + Narrow(g_api->wkeGetStringW(url)));
  r->CheckInfo(view, true);
}
// Returns 1 to let the navigation go on and 0 to refuse it. The count goes up on every call,
// whether or not a veto is set: with the veto, /a is navigation 1 and passes, and its redirect to
// /b is navigation 2 and is refused.
int OnNavigation(wkeWebView view, void* p, wkeNavigationType, wkeString url) {
  auto* r = static_cast<Recorder*>(p);
  r->events.push_back("nav:" + Narrow(g_api->wkeGetStringW(url)));
  r->CheckInfo(view, true);
  return ++r->navigations == 2 && r->veto_second_hop ? 0 : 1;
}

class WebEngineTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the loader has had its chance to load
  // the engine before Api() is read. The handler uses the queue, which the pumped wake messages
  // run on the test's own thread.
  WebEngineTest() {
    window.SetHandler([this](platform::HWND, platform::UINT msg, platform::WPARAM,
                             platform::LPARAM) -> std::optional<platform::LRESULT> {
      if (msg != kEngineRunTasks) return std::nullopt;
      queue.RunPending();
      return 0;
    });
    g_api = WkeEngineLoader::Api();
  }
  // The fatal checks are here because GoogleTest does not allow them in a constructor. The
  // callbacks keep the address of rec, so a test starts afresh by assigning a new Recorder to it,
  // never by passing another one.
  void SetUp() override {
    ASSERT_NE(g_api, nullptr);
    view = g_api->wkeCreateWebView();
    ASSERT_NE(view, nullptr);
    g_api->wkeResize(view, 400, 300);
    g_api->wkeOnLoadingFinish(view, OnFinish, &rec);
    g_api->wkeOnLoadUrlFail(view, OnFail, &rec);
    g_api->wkeOnLoadUrlBegin(view, OnBegin, &rec);
    g_api->wkeOnLoadUrlEnd(view, OnEnd, &rec);
    g_api->wkeOnURLChanged(view, OnUrl, &rec);
    g_api->wkeOnNavigation(view, OnNavigation, &rec);
  }
  // Runs before the members are destroyed, so the view goes while loader, fetcher and queue still
  // exist. The view is null when SetUp stopped early.
  void TearDown() override {
    if (view) g_api->wkeDestroyWebView(view);
  }
  // Needs an empty recorder: a test that loads a second time resets rec first, or the check below
  // would see the earlier load's events.
  void Load(const std::string& url) {
    g_api->wkeLoadURLW(view, Wide(url).c_str());
    // Nothing is reported inside the call that starts the load.
    EXPECT_TRUE(rec.events.empty());
  }
  // Counts finishes since the last reset, those of sub frames included, so a page with one iframe
  // needs 2.
  void WaitFinishes(int n) {
    PumpUntil([&] { return rec.finishes >= n; });
  }

  // The order of these members matters: the queue posts to the window, the fetcher posts to the
  // queue and the loader is given the fetcher. Destruction runs in reverse, so each goes before
  // what it points to.
  platform::HeadlessDesktop desktop;
  platform::testing::TempTree files;
  platform::testing::TestWindow window;
  platform::UiTaskQueue queue{window.hwnd(), kEngineRunTasks};
  LoopbackServer server;
  WebFetcher fetcher{&queue};
  WkeEngineLoader loader{&fetcher, WKE_ENGINE_DIR};
  // The test's pages stand for the program folder's own.
  const bool local_root_set =
      WkeEngineLoader::Api() != nullptr && (WkeEngineLoader::Api()->brevaloWebSetLocalRoot(files.root().c_str()), true);
  Recorder rec;
  wkeWebView view = nullptr;
};

TEST_F(WebEngineTest, RedirectsAreMainFrameNavigationsAndAVetoStopsTheLoad) {
  ASSERT_TRUE(server.ok());
  // The first redirect is relative and the second absolute; both must come out as full addresses
  // in the events.
  server.Static("/a", Answer(302, {}, "/b"));
  server.Static("/b", Answer(301, {}, server.Url("/c")));
  server.Static("/c", Answer(200, "<h1>Done</h1>"));
  Load(server.Url("/a"));
  WaitFinishes(1);
  // Every hop has its own nav, begin and end, while the address change and the finish come once,
  // for the last hop.
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{"nav:" + server.Url("/a"), "begin:" + server.Url("/a"), "end:" + server.Url("/a"),
                                      "nav:" + server.Url("/b"), "begin:" + server.Url("/b"), "end:" + server.Url("/b"),
                                      "nav:" + server.Url("/c"), "begin:" + server.Url("/c"), "end:" + server.Url("/c"),
                                      "url:" + server.Url("/c"), "finish:main:ok:" + server.Url("/c")}));
  EXPECT_TRUE(g_api->wkeIsLoadingSucceeded(view));
  EXPECT_TRUE(rec.info_ok);
  EXPECT_EQ(g_api->wkeGetTempCallbackInfo(view), nullptr);  // only during a callback

  rec = Recorder{};
  rec.veto_second_hop = true;
  const size_t requests = server.Requests().size();
  Load(server.Url("/a"));
  PumpUntil([&] { return rec.navigations == 2; });
  // Let anything still queued run: the vetoed hop is never requested and nothing finishes.
  for (int i = 0; i < 20; ++i) platform::testing::PumpPending();
  EXPECT_EQ(rec.events.back(), "nav:" + server.Url("/b"));
  EXPECT_EQ(rec.finishes, 0);
  // Only /a was requested again; the refused /b never reached the server.
  EXPECT_EQ(server.Requests().size(), requests + 1);
}

TEST_F(WebEngineTest, FailuresReportTheAddressThenAFailedFinish) {
  ASSERT_TRUE(server.ok());
  server.Static("/gone", Answer(404, "no"));
  Load(server.Url("/gone"));
  WaitFinishes(1);
  // An HTTP error status counts as a failure: there is no "end:" and no address change, and the
  // main frame's failed finish carries an empty address.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"nav:" + server.Url("/gone"), "begin:" + server.Url("/gone"),
                                                  "fail:" + server.Url("/gone"), "finish:main:failed:"}));
  EXPECT_FALSE(g_api->wkeIsLoadingSucceeded(view));

  // A refused connection, and a redirect out of http(s).
  std::string refused;
  {
    LoopbackServer closed;  // its port is closed once it is gone
    refused = closed.Url("/x");
  }
  rec = Recorder{};
  Load(refused);
  WaitFinishes(1);
  EXPECT_EQ(rec.events.back(), "finish:main:failed:");
  EXPECT_EQ(rec.events[rec.events.size() - 2], "fail:" + refused);

  server.Static("/out", Answer(302, {}, "file:///etc/passwd"));
  rec = Recorder{};
  Load(server.Url("/out"));
  WaitFinishes(1);
  EXPECT_EQ(rec.events.back(), "finish:main:failed:");
  // The one navigation is /out itself. The redirect to a file address fails the load without being
  // offered to the navigation callback.
  EXPECT_EQ(
      std::count_if(rec.events.begin(), rec.events.end(), [](const std::string& e) { return e.rfind("nav:", 0) == 0; }),
      1);
}

TEST_F(WebEngineTest, StopFinishesCancelledWithoutAFailure) {
  ASSERT_TRUE(server.ok());
  Reply stall = Answer(200, std::string(1000, 'x'));
  // The headers arrive but the body does not, which keeps the load unfinished until it is stopped.
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/stall", stall);
  Load(server.Url("/stall"));
  // Waits for the request to reach the server, so the stop meets a transfer under way and not one
  // still queued.
  PumpUntil([&] { return server.Requests().size() == 1; });
  g_api->wkeStopLoading(view);
  EXPECT_EQ(rec.finishes, 0);  // the cancelled finish comes after the call
  WaitFinishes(1);
  // Gives a late failure or a second finish the chance to show up before the events are compared.
  for (int i = 0; i < 5; ++i) platform::testing::PumpPending();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"nav:" + server.Url("/stall"), "begin:" + server.Url("/stall"),
                                                  "finish:main:cancelled:"}));
  EXPECT_FALSE(g_api->wkeIsLoadingSucceeded(view));
}

TEST_F(WebEngineTest, AnIframeIsASubFrameWithItsOwnFinish) {
  files.Write("sub.html", "<p>inner</p>");
  files.Write("pic.png", "not a picture");
  const std::string main = files.Write("main.html",
                                       "<h1>Outer</h1><iframe src='sub.html' width='200' height='50'></iframe>"
                                       "<img src='pic.png'>");
  Load("file://" + main);
  WaitFinishes(2);
  const std::string base = "file://" + files.root() + "/";
  // The navigation and address callbacks fire for the main frame only. The main finish comes last,
  // after the frame and the picture, and a picture that cannot be decoded does not make it fail.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"nav:" + base + "main.html", "begin:" + base + "main.html",
                                                  "end:" + base + "main.html", "url:" + base + "main.html",
                                                  "begin:" + base + "sub.html", "end:" + base + "sub.html",
                                                  "finish:sub:ok:" + base + "sub.html", "begin:" + base + "pic.png",
                                                  "end:" + base + "pic.png", "finish:main:ok:" + base + "main.html"}));
  EXPECT_TRUE(rec.info_ok);
  EXPECT_TRUE(g_api->wkeIsLoadingSucceeded(view));
}

// A page from the network names local files as frames, pictures and links, some inside the
// folder the engine reads local pages from: none is opened, and the page still finishes.
TEST_F(WebEngineTest, ARemotePageReadsNoLocalFile) {
  ASSERT_TRUE(server.ok());
  const std::string fifo = files.Path("pic.png");
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // an attempt to read either could hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string own = files.Write("own.html", "<p>the program's page</p>");
  std::string links = "<h1>Remote</h1>", frames;
  for (const std::string& local : {std::string("/etc/passwd"), std::string("/dev/zero"), fifo, own}) {
    links += "<p><a href='file://" + local + "'>" + local + "</a></p>";
    frames += "<iframe src='file://" + local + "'></iframe><img src='file://" + local + "'>";
  }
  const std::string body = links + frames;
  server.Static("/remote", Answer(200, body));
  // A running count of the engine's opened local files; the checks below compare against this
  // starting value.
  const uint64_t opened = g_api->brevaloWebLocalFilesOpened();
  Load(server.Url("/remote"));
  // Four refused iframes and the main frame make five finishes; the pictures have none of their
  // own.
  WaitFinishes(5);
  EXPECT_EQ(rec.events.back(), "finish:main:ok:" + server.Url("/remote"));
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "finish:sub:failed:file:///etc/passwd"), 1);
  // The page names the FIFO both as a frame and as a picture, yet its address is reported as
  // failed exactly once.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "fail:file://" + fifo), 1);

  // The links, below the heading, do nothing.
  rec = Recorder{};
  // Clicks at x 30 on every fourth row from 40 to 296, so that the links are hit without knowing
  // where layout put them.
  for (int y = 40; y < 300; y += 4) {
    g_api->wkeFireMouseEvent(view, 0x0201, 30, y, 1);
    g_api->wkeFireMouseEvent(view, 0x0202, 30, y, 0);
  }
  for (int i = 0; i < 20; ++i) platform::testing::PumpPending();
  EXPECT_EQ(rec.navigations, 0);
  EXPECT_EQ(g_api->brevaloWebLocalFilesOpened(), opened);

  // The program's own page in that folder still reads its own files.
  Load("file://" + own);
  WaitFinishes(1);
  EXPECT_EQ(rec.events.back(), "finish:main:ok:file://" + own);
  // One more than at the start: the page itself, which shows that the counter does move when a
  // local file is opened.
  EXPECT_EQ(g_api->brevaloWebLocalFilesOpened(), opened + 1);
}

// Bound functions record what they were given.
std::vector<std::string> g_calls;
// Returns its argument in angle brackets, so that Outer's record shows the value came through this
// function.
jsValue Inner(jsExecState es, void*) {
  std::string got = Narrow(g_api->jsToTempStringW(es, g_api->jsArg(es, 0)));
  g_calls.push_back("inner:" + got);
  return g_api->jsString(es, ("<" + got + ">").c_str());
}
// Records the argument count, each argument as text and the third also as an integer. The 42 it
// returns lets a caller recognise the result of the call.
jsValue Outer(jsExecState es) {
  std::string all = "outer:" + std::to_string(g_api->jsArgCount(es));
  for (int i = 0; i < g_api->jsArgCount(es); ++i) all += "|" + Narrow(g_api->jsToStringW(es, g_api->jsArg(es, i)));
  all += "|int=" + std::to_string(g_api->jsToInt(es, g_api->jsArg(es, 2)));
  if (g_api->jsGetWebView(es) == nullptr) all += "|no view";
  g_calls.push_back(all);
  return g_api->jsInt(42);
}

TEST_F(WebEngineTest, OnclickAndRunJsCallBoundFunctionsWithDecodedArguments) {
  g_calls.clear();
  int param = 0;
  g_api->wkeJsBindFunction("inner", Inner, &param, 1);
  g_api->jsBindFunction("outer", Outer, 3);
  const std::string page = files.Write(
      "click.html", R"html(<button onclick="outer(inner('a\n\'q\' \u0041'), &quot;x\\y&quot;, -7)">Go</button>)html");
  Load("file://" + page);
  WaitFinishes(1);
  // The button is the page's first box, at the page margin.
  EXPECT_EQ(g_api->wkeGetCursorInfoType(view), 0);
  g_api->wkeFireMouseEvent(view, 0x0200, 14, 16, 0);
  EXPECT_EQ(g_api->wkeGetCursorInfoType(view), 2);
  g_api->wkeFireMouseEvent(view, 0x0201, 14, 16, 1);
  EXPECT_TRUE(g_api->wkeFireMouseEvent(view, 0x0202, 14, 16, 0));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"inner:a\n'q' A", "outer:3|<a\n'q' A>|x\\y|-7|int=-7"}));
  // Enter activates the focused button again; other keys stay unhandled.
  EXPECT_TRUE(g_api->wkeFireKeyDownEvent(view, 0x0D, 0, 0));
  EXPECT_FALSE(g_api->wkeFireKeyDownEvent(view, 0x41, 0, 0));
  // Two calls from the click and two more from Enter.
  EXPECT_EQ(g_calls.size(), 4u);

  g_calls.clear();
  jsValue v = g_api->wkeRunJSW(view, L"outer(1, 'two', 3)");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"outer:3|1|two|3|int=3"}));
  // The script's value is that of its outermost call.
  EXPECT_EQ(v, g_api->jsInt(42));
  g_api->wkeRunJSW(view, L"unknown(outer(1,2,3))");
  g_api->wkeRunJSW(view, L"outer(1, 2");
  // The first script has an unknown outer function and the second lacks its closing bracket. The
  // valid inner call is not run either, so a script must be accepted as a whole before anything in
  // it is called.
  EXPECT_EQ(g_calls.size(), 1u);  // neither ran anything, not even the inner call
  char log[1024];
  g_api->brevaloWebScriptLog(view, log, sizeof log);
  std::string lines(log);
  // The log writes the decoded arguments, strings in quotes and separated by bars. Calls to
  // unknown functions are logged in the same form.
  EXPECT_NE(lines.find("outer(inner(\"a\n'q' A\")|\"x\\y\"|-7)\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("unknown(outer(1|2|3))\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("error: "), std::string::npos) << lines;
  const wkeRect caret = g_api->wkeGetCaret(view);
  EXPECT_EQ(caret.w + caret.h, 0);
}

TEST_F(WebEngineTest, HttpsIsVerifiedAgainstTheConfiguredAuthority) {
  online_testing::TestCa ca;
  ASSERT_TRUE(ca.ok());
  // The certificate covers both the name and the loopback address, so the only thing wrong in the
  // first load is the unknown authority.
  online_testing::CertifiedKey cert = ca.Issue({"localhost"}, {"127.0.0.1"});
  LoopbackServer tls(&cert);
  ASSERT_TRUE(tls.ok());
  tls.Static("/", Answer(200, "<p>secure</p>"));
  const std::string ca_file = files.Path("ca.pem");
  ASSERT_TRUE(ca.WriteCertificate(ca_file));

  // The fixture's fetcher trusts only the system's authorities.
  Load(tls.Url("/"));
  WaitFinishes(1);
  EXPECT_EQ(rec.events.back(), "finish:main:failed:");

  WebFetcher trusting(&queue, ca_file);
  g_api->brevaloWebSetHost(&trusting);
  rec = Recorder{};
  Load(tls.Url("/"));
  WaitFinishes(1);
  EXPECT_EQ(rec.events.back(), "finish:main:ok:" + tls.Url("/"));
  // The second fetcher is local to this test, so the engine must be given the fixture's again
  // before it goes out of scope. The checks in between are non-fatal, so a failed one does not
  // skip this line.
  g_api->brevaloWebSetHost(&fetcher);
}

TEST_F(WebEngineTest, PagesDrawAtTheEngineDpiIntoTheViewImage) {
  const std::string page = files.Write("p.html", "<body style='width:300px;height:120px'><h1>Big</h1></body>");
  g_api->wkeSetTransparent(view, 1);
  int paints = 0;
  // The engine takes a plain function, so the lambda captures nothing and gets the counter through
  // the user pointer.
  g_api->wkeOnPaintUpdated(
      view, [](wkeWebView, void* p, const wkeDC, int, int, int, int) { ++*static_cast<int*>(p); }, &paints);
  Load("file://" + page);
  WaitFinishes(1);
  PumpUntil([&] { return paints > 0; });
  // The page's width in pixels is scaled by the engine's DPI: at 150 percent, 300 would give 300 *
  // 150 / 100 = 450.
  EXPECT_EQ(g_api->wkeContentsWidth(view), 300 * WkeEngineLoader::EngineDpiPercent() / 100);
  // The new style overrides the page's own width and is laid out by the time the next call asks,
  // with no pumping in between.
  g_api->brevaloWebSetPageStyle(view, "width:50px");
  EXPECT_EQ(g_api->wkeContentsWidth(view), 50 * WkeEngineLoader::EngineDpiPercent() / 100);
  const auto* image = static_cast<const wkeViewImage*>(g_api->wkeGetViewDC(view));
  // The image has the size given to wkeResize in SetUp, which the DPI does not scale.
  ASSERT_EQ(image->width, 400);
  ASSERT_EQ(image->height, 300);
  int inked = 0;
  // Counts the pixels of the top left 100 by 60 whose top byte, the alpha, is above 0x40; this is
  // where the heading is drawn. Rows are 400 pixels long, hence y * 400 + x.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) inked += (image->pixels[y * 400 + x] >> 24) > 0x40;
  EXPECT_GT(inked, 30);
  EXPECT_EQ(image->pixels[299 * 400 + 399] >> 24, 0u);  // transparent where nothing is drawn
}

}  // namespace
}  // namespace sarnovel::ui
