// ui_demo about on a real X server: the loading square, then the page at its own size; with a
// route that never finishes, the error panel after 31 seconds and "Refresh" loading again.
// Screenshots are kept.
#include <cstdio>
#include <string>

#include "app/online/testing/loopback_server.h"
#include "kit/testing/x11_driving.h"

namespace {

using kit::test::DemoProcess;
using kit::test::Num;
using kit::test::Xdo;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;
using namespace std::chrono_literals;

class UiDemoAbout : public kit::test::X11Screen {
 protected:
  LoopbackServer server;
};

TEST_F(UiDemoAbout, LoadingSquareThenThePageAtItsOwnSize) {
  Reply slow;
  slow.body = "<body style='width:420px;height:260px'><h1>About Brevalo</h1><p>Version 2.0.5</p></body>";
  slow.trickle_bytes = 8;
  slow.trickle_delay_ms = 100;  // a second or so of loading square
  server.Static("/about", slow);
  DemoProcess demo({"about", server.Url("/about")});
  ASSERT_TRUE(demo.Saw("state loading", 20s)) << demo.Transcript();
  Screenshot("about_loading.png");
  ASSERT_EQ(demo.WaitFor("state loaded", 30s), "state loaded 434 274") << demo.Transcript();
  std::this_thread::sleep_for(300ms);  // the 80 ms fade-in
  Screenshot("about_page.png");
}

TEST_F(UiDemoAbout, AStalledPageShowsTheErrorAndRefreshLoadsAgain) {
  Reply stall;
  stall.body = "<p>never</p>";
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/stall", stall);
  DemoProcess demo({"about", server.Url("/stall")});
  ASSERT_TRUE(demo.Saw("state loading", 20s)) << demo.Transcript();
  ASSERT_TRUE(demo.Saw("state error", 45s)) << demo.Transcript();
  const kit::test::ScreenRect link = demo.RectOf("btn_flush");
  ASSERT_GT(link.r, link.l) << demo.Transcript();
  std::this_thread::sleep_for(300ms);
  Screenshot("about_error.png");
  const size_t before = demo.LineCount();
  Xdo("mousemove " + Num(link.cx()) + " " + Num(link.cy()) + " click 1");
  ASSERT_TRUE(demo.Saw("state loading", 10s, before)) << demo.Transcript();
  Screenshot("about_retry.png");
}

// The page's copy reaches the X clipboard: another program (xclip) reads the text.
TEST_F(UiDemoAbout, TextThePageCopiesIsReadByOtherPrograms) {
  Reply page;
  page.body =
      "<body style='width:420px;height:260px'><button onclick=\"jsCopyTextData('Brevalo copied 1.2 GB')\">"
      "Copy</button></body>";
  server.Static("/about", page);
  DemoProcess demo({"about", server.Url("/about")});
  ASSERT_EQ(demo.WaitFor("state loaded", 30s), "state loaded 434 274") << demo.Transcript();
  const kit::test::ScreenRect view = demo.RectOf("wke_test");
  ASSERT_GT(view.r, view.l) << demo.Transcript();
  std::this_thread::sleep_for(300ms);
  Xdo("mousemove " + Num(view.l + 12) + " " + Num(view.t + 10) + " click 1");
  std::string text;
  for (int i = 0; i < 50 && text.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    FILE* pipe = popen("xclip -o -selection clipboard 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  EXPECT_EQ(text, "Brevalo copied 1.2 GB") << demo.Transcript();
  Screenshot("about_copied.png");
}

}  // namespace
