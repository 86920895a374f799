// The load watch on the real engine: a test window stands for the dialog's window, pages come
// from a loopback server (a stalled route never finishes), and the layer's clock is a fake.
#include "app/ui/web_dialogs/web_load_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pugixml.hpp>

#include "app/online/testing/loopback_server.h"
#include "app/ui/testing/webkit_host_double.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/test_window.h"
#include "platform/win/timer.h"

namespace sarnovel::ui {
namespace {

namespace pw = platform;
using online_testing::LoopbackServer;
using online_testing::Reply;
using platform::testing::PumpPending;
using platform::testing::PumpUntil;
using SOUI::SWkeWebkit;

// Makes the test window drain the task queue; the handler and the queue member have to use the
// same value.
constexpr pw::UINT kWatchRunTasks = pw::WM_APP + 32;

// The fixture is itself the watched dialog, so `this` is the identity that the watch map and the
// closing set see.
class WatchTest : public ::testing::Test, public IWatchedDialog {
 protected:
  WatchTest() {
    window.SetHandler([this](pw::HWND, pw::UINT msg, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
      if (msg != kWatchRunTasks) return std::nullopt;
      queue.RunPending();
      return 0;
    });
    // Points per-user configuration lookups at a temporary tree, so a test neither reads nor
    // writes the real one; the destructor unsets it.
    setenv("XDG_CONFIG_HOME", config.root().c_str(), 1);
    // Installed before any load, since BeginLoadWatch takes its start tick from this clock and the
    // timer compares against it.
    pw::SetLayerClockForTesting(&clock);
    Reply stall;
    stall.body = "<p>never</p>";
    stall.fault = Reply::Fault::kStallAfterHeaders;
    server.Static("/stall", stall);
    Reply page;
    page.body = "<h1>Page</h1>";
    server.Static("/page", page);
    Reply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/page"}};
    server.Static("/moved", redirect);
    control = std::make_unique<SWkeWebkit>();
    control->SetContainer(&host);
    pugi::xml_document doc;
    doc.load_string("<wkeWebkit/>");
    control->InitFromXml(doc.first_child());
  }
  ~WatchTest() override {
    // The watch ends while the control still exists, because its entry holds a raw pointer to it.
    StopLoadWatch(this);
    // A later fixture may be built at the same address and would otherwise start out marked as
    // closing.
    UnmarkClosing(this);
    control.reset();
    // The layer must drop its pointer before the clock member is destroyed.
    pw::SetLayerClockForTesting(nullptr);
    unsetenv("XDG_CONFIG_HOME");
  }
  pw::HWND WatchWindow() const override { return window.hwnd(); }
  SWkeWebkit* WatchedControl() const override { return control.get(); }

  // (code, lParam) of the results posted to the dialog's window, in order.
  std::vector<std::pair<intptr_t, pw::LPARAM>> Results() const {
    std::vector<std::pair<intptr_t, pw::LPARAM>> out;
    for (const auto& m : window.Log())
      if (m.msg == SWkeWebkit::kLoadResultMessage) out.emplace_back(static_cast<intptr_t>(m.wparam), m.lparam);
    return out;
  }
  std::u16string Url(const std::string& path) { return SOUI::U16(server.Url(path)); }
  void Load(const std::u16string& address) {
    // The watch begins before SetUrl, so its callbacks are in place when navigation starts and the
    // first navigation finds a running watch to keep. A failed assertion here leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(BeginLoadWatch(this, control.get(), address));
    control->SetUrl(address);
  }
  // Moves the fake clock in timer-sized steps, serving what each step makes due.
  void Advance(uint64_t ms) {
    // Small steps let the timer tick in between instead of jumping over many periods: 30900 ms
    // becomes 123 steps of 250 and a last one of 150.
    for (uint64_t done = 0; done < ms; done += kLoadWatchElapse) {
      clock.Advance(std::min<uint64_t>(kLoadWatchElapse, ms - done));
      PumpPending();
    }
  }
  wkeWebView view() const { return control->GetWebView(); }
  // Serves the queue for a while of real time: a page's finish arrives on its own.
  static void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Uses the real clock, as the engine and the server work in real time while the fake clock
    // stands still.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }

  pw::FakeClock clock;
  platform::testing::TempTree config;
  platform::testing::TempTree files;
  // Member order matters from here on: the queue needs the window's handle, the fetcher the queue
  // and the loader the fetcher. Destruction runs the other way, so the window outlives them.
  pw::testing::TestWindow window;
  pw::UiTaskQueue queue{window.hwnd(), kWatchRunTasks};
  LoopbackServer server;
  WebFetcher fetcher{&queue};
  WkeEngineLoader loader{&fetcher, WKE_ENGINE_DIR};
  // The test's pages stand for the program folder's own.
  const bool local_root_set =
      WkeEngineLoader::Api() != nullptr && (WkeEngineLoader::Api()->brevaloWebSetLocalRoot(files.root().c_str()), true);
  testing::WebkitHostDouble host{window.hwnd()};
  std::unique_ptr<SWkeWebkit> control;
};

TEST(WebAddress, OnlyHttpAndHttpsPrefixesWithoutRegardToCase) {
  const struct {
    const char16_t* address;
    bool web;
  } cases[] = {{u"HTTPS://example.test/", true}, {u"http://a", true},     {u"hTTp://", true}, {u"https:/", false},
               {u"file:///tmp/a.html", false},   {u"about:blank", false}, {u"", false},       {u" http://a", false}};
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << SOUI::U8(c.address);
}

TEST(ClosingSet, MarkTwiceAnswersTrueThenFalseUntilUnmarked) {
  // A null window is enough, because the closing set looks at nothing but the object's address.
  struct Dialog : IWatchedDialog {
    pw::HWND WatchWindow() const override { return nullptr; }
    SWkeWebkit* WatchedControl() const override { return nullptr; }
  } a, b;
  EXPECT_FALSE(IsClosing(&a));
  EXPECT_TRUE(MarkClosing(&a));
  EXPECT_FALSE(MarkClosing(&a));
  EXPECT_TRUE(IsClosing(&a));
  EXPECT_FALSE(IsClosing(&b));
  UnmarkClosing(&a);
  EXPECT_FALSE(IsClosing(&a));
  UnmarkClosing(&a);  // absent: nothing
}

TEST_F(WatchTest, AWebAddressInCapitalsIsWatchedAFileAddressAndAboutBlankAreNot) {
  std::u16string upper = Url("/page");
  // Swaps only the four scheme letters, so the address still reaches the same server route.
  upper.replace(0, 4, u"HTTP");
  Load(upper);
  EXPECT_TRUE(IsLoadWatchActive(this));
  EXPECT_NE(GetLoadGeneration(view()), 0u);
  EXPECT_FALSE(control->watchdog_enabled_);
  PumpUntil([&] { return !Results().empty(); });
  // Code 0 is what kLoaded arrives as, and lParam is the generation given to this load.
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{0}, static_cast<pw::LPARAM>(GetLoadGeneration(view()))));
  EXPECT_FALSE(IsLoadWatchActive(this));

  for (const std::u16string& address :
       {SOUI::U16("file://" + files.Write("p.html", "<p>f</p>")), std::u16string(u"about:blank")}) {
    window.ClearLog();
    Load(address);
    EXPECT_FALSE(IsLoadWatchActive(this));
    EXPECT_EQ(GetLoadGeneration(view()), 0u);
    EXPECT_TRUE(control->watchdog_enabled_);
    // KillTimer answers false when there is no such timer, which shows that none is left from the
    // web load before.
    EXPECT_FALSE(pw::KillTimer(window.hwnd(), kLoadWatchTimerId));
  }
  // The control reports the file page itself, with its own address as lParam.
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(Results()[0].second, reinterpret_cast<pw::LPARAM>(control.get()));
  EXPECT_TRUE(IsCurrentLoadResult(control.get(), Results()[0].second));
}

TEST_F(WatchTest, TheWallClockGivesUpAt31SecondsAndALaterFinishPostsNothing) {
  Load(Url("/stall"));
  const pw::LPARAM generation = static_cast<pw::LPARAM>(GetLoadGeneration(view()));
  // Waits until the server has seen the request, so the timeout hits a load that is really under
  // way.
  PumpUntil([&] { return server.Requests().size() == 1; });
  // 30900 ms is still below the 31000 limit; the next 250 bring the elapsed time to 31150 and the
  // timer gives up.
  Advance(30900);
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(IsLoadWatchActive(this));
  Advance(250);
  // Asserted rather than expected, since the next line indexes the first result.
  ASSERT_EQ(Results().size(), 1u);
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{SWkeWebkit::kTimedOut}, generation));
  EXPECT_FALSE(IsLoadWatchActive(this));
  EXPECT_TRUE(control->timed_out_);
  EXPECT_FALSE(pw::KillTimer(window.hwnd(), kLoadWatchTimerId));
  // wkeStopLoading's cancelled finish, and any later finish, post nothing more.
  PumpFor(300);
  Advance(1000);
  EXPECT_EQ(Results().size(), 1u);
}

TEST_F(WatchTest, ASubFrameFinishReportsNothing) {
  Reply framed;
  framed.body = "<h1>Outer</h1><iframe src='/page'></iframe><iframe src='/stall'></iframe>";
  server.Static("/framed", framed);
  Load(Url("/framed"));
  const pw::LPARAM generation = static_cast<pw::LPARAM>(GetLoadGeneration(view()));
  // The first iframe finishes; the stalled one keeps the main frame loading.
  PumpUntil([&] { return server.Requests().size() == 3; });
  PumpFor(500);
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(IsLoadWatchActive(this));
  // Reaches exactly 31000 ms after the start, which already counts as expired because the timer
  // waits only while the elapsed time is below the limit.
  Advance(31000);
  ASSERT_EQ(Results().size(), 1u);
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{SWkeWebkit::kTimedOut}, generation));
}

TEST_F(WatchTest, AFinishJustBeforeTheLimitPostsLoaded) {
  Reply slow;
  slow.body = "<p>slow</p>";
  // The body is 11 bytes, so pieces of 4 make three of them and the finish comes a little after
  // the request.
  slow.trickle_bytes = 4;
  slow.trickle_delay_ms = 20;
  server.Static("/slow", slow);
  Load(Url("/slow"));
  Advance(30900);  // the page finishes in real time while the fake clock stands near the limit
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(Results()[0].first, 0);
  // Takes the clock to 31900 ms, past the limit; still one result, because the finish had already
  // removed the timer.
  Advance(1000);
  EXPECT_EQ(Results().size(), 1u);
}

TEST_F(WatchTest, AResultOfAnEarlierLoadCarriesTheOlderGeneration) {
  Load(Url("/stall"));
  const auto first = static_cast<pw::LPARAM>(GetLoadGeneration(view()));
  // Replaces the stalled load on the same view, so the first generation is now out of date.
  Load(Url("/page"));
  const auto second = static_cast<pw::LPARAM>(GetLoadGeneration(view()));
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsCurrentLoadResult(control.get(), first));
  EXPECT_TRUE(IsCurrentLoadResult(control.get(), second));
  // An lParam of 0 names no load and is accepted whatever the view's generation.
  EXPECT_TRUE(IsCurrentLoadResult(control.get(), 0));
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{0}, second));
}

TEST_F(WatchTest, ARedirectKeepsTheWatchAndItsStartTime) {
  Load(Url("/moved"));
  // Read before the redirect is served; had the redirect begun a new watch, the result would carry
  // a different number.
  const auto generation = static_cast<pw::LPARAM>(GetLoadGeneration(view()));
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{0}, generation));
  EXPECT_EQ(CurrentPageAddress(view()), Url("/page"));
}

TEST_F(WatchTest, AWebPageGoingToAFilePageStartsANewGenerationReportedByTheControl) {
  const std::string file = files.Write("local.html", "<p>local</p>");
  Reply page;
  page.body = "<a href='file://" + file + "'>go</a>";
  server.Static("/link", page);
  Load(Url("/link"));
  PumpUntil([&] { return !Results().empty(); });
  // Kept now, because the file navigation below clears the number stored on the view.
  const auto web_generation = GetLoadGeneration(view());
  window.ClearLog();
  // BeginLoadWatch is not called here, so the change to generation 0 has to come from the
  // navigation callback.
  control->SetUrl(SOUI::U16("file://" + file));  // the page's own navigation, as a link would start it
  PumpUntil([&] { return !Results().empty(); });
  EXPECT_EQ(GetLoadGeneration(view()), 0u);
  EXPECT_NE(web_generation, 0u);
  EXPECT_EQ(Results()[0], std::make_pair(intptr_t{0}, reinterpret_cast<pw::LPARAM>(control.get())));
  EXPECT_TRUE(control->watchdog_enabled_);
}

TEST_F(WatchTest, EachLoadTakesTheNextGenerationAndTheOneAfterTheLargestIsOne) {
  Load(Url("/stall"));
  const uint64_t first = GetLoadGeneration(view());
  Load(Url("/stall"));
  // Compared with the successor and not a fixed number, because the counter runs on through all
  // tests of the process.
  EXPECT_EQ(GetLoadGeneration(view()), NextLoadGeneration(first));
  const std::pair<uint64_t, uint64_t> steps[] = {{0, 1}, {1, 2}, {UINT64_MAX - 1, UINT64_MAX}, {UINT64_MAX, 1}};
  for (const auto& [previous, next] : steps) EXPECT_EQ(NextLoadGeneration(previous), next) << previous;
}

TEST_F(WatchTest, ClosingDialogsAndTeardownLeaveNothingToReport) {
  Load(Url("/page"));
  // Marked after the watch has begun, so callbacks and timer are live and must themselves notice
  // the closing dialog.
  EXPECT_TRUE(MarkClosing(this));
  PumpUntil([&] { return server.Requests().size() == 1; });
  PumpFor(300);
  Advance(500);
  EXPECT_TRUE(Results().empty());  // the finish of a closing dialog's page does nothing
  UnmarkClosing(this);

  // The first watch is still in the map, since the ignored finish did not stop it; this load
  // replaces it.
  Load(Url("/stall"));
  EXPECT_EQ(CurrentPageAddress(view()), Url("/stall"));
  TeardownWebView(this);
  EXPECT_FALSE(IsLoadWatchActive(this));
  EXPECT_FALSE(pw::KillTimer(window.hwnd(), kLoadWatchTimerId));
  EXPECT_TRUE(CurrentPageAddress(view()).empty());
  // Goes beyond the 31 s limit to show that teardown removed the timer; the log was not cleared,
  // so the check below covers both loads.
  Advance(32000);
  EXPECT_TRUE(Results().empty());
  TeardownWebView(nullptr);  // nothing
}

}  // namespace
}  // namespace sarnovel::ui
