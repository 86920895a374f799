// ui_demo web on a real X server: the page shows in the window (its heading probed on the
// screen, a screenshot kept), a click on a link navigates, as the printed events tell, and a
// drag in the page's caption band moves the window.
#include <gtest/gtest.h>
// Xlib's macros after GoogleTest's headers, which use the same names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/testing/temp_tree.h"

namespace {

using namespace std::chrono_literals;

class UiDemoWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    std::filesystem::create_directories(UI_DEMO_SHOTS);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (dpy_) XCloseDisplay(dpy_);
  }
  void Start(const std::string& url) {
    out_ = files_.Path("out.txt");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      FILE* f = std::freopen(out_.c_str(), "w", stdout);
      (void)f;
      execl(UI_DEMO, UI_DEMO, "web", url.c_str(), "--print-events", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::string Output() const {
    std::ifstream in(out_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t Count(const std::string& line) const {
    const std::string all = Output();
    size_t n = 0;
    for (size_t pos = all.find(line + "\n"); pos != std::string::npos; pos = all.find(line + "\n", pos + 1)) ++n;
    return n;
  }
  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // Where the web view's top-left corner lies on the screen, as the demo printed it.
  std::pair<int, int> ViewCorner() const {
    int left = 0, top = 0;
    std::istringstream lines(Output());
    std::string line;
    while (std::getline(lines, line))
      if (std::sscanf(line.c_str(), "rect webview %d %d", &left, &top) == 2) break;
    return {left, top};
  }
  // Dark pixels along a screen row from x to x + 200.
  int DarkOnRow(int x, int y) {
    int dark = 0;
    for (int i = x; i < x + 200; ++i) dark += (ScreenPixel(i, y) & 0xFF) < 0x60 ? 1 : 0;
    return dark;
  }

  sarnovel::platform::testing::TempTree files_;
  Display* dpy_ = nullptr;
  pid_t pid_ = -1;
  std::string out_;
};

TEST_F(UiDemoWeb, ShowsThePageAndALinkClickNavigates) {
  files_.Write("next.html", "<h2>Second page</h2>");
  const std::string page =
      files_.Write("page.html", "<h1>Brevalo heading</h1><p>Some text and <a href='next.html'>the next page</a>.</p>");
  Start("file://" + page);
  ASSERT_TRUE(Eventually([&] { return Count("notify 1") == 1 && Count("result 0") == 1; })) << Output();
  int left = 0, top = 0;
  {
    std::istringstream lines(Output());
    std::string line;
    while (std::getline(lines, line))
      if (std::sscanf(line.c_str(), "rect webview %d %d", &left, &top) == 2) break;
  }
  ASSERT_GT(left + top, 0) << Output();

  // Dark heading ink at the page margin, white paper beside it.
  ASSERT_TRUE(Eventually(
      [&] {
        int dark = 0;
        for (int x = left + 8; x < left + 200; ++x) dark += (ScreenPixel(x, top + 27) & 0xFF) < 0x60 ? 1 : 0;
        return dark > 10;
      },
      10s));
  EXPECT_EQ(ScreenPixel(left + 600, top + 300), 0xFFFFFFu);
  ASSERT_EQ(std::system(("import -window root " + std::string(UI_DEMO_SHOTS) + "/web_page.png").c_str()), 0);

  // The link sits after "Some text and " on the second line.
  const std::string click =
      "xdotool mousemove " + std::to_string(left + 185) + " " + std::to_string(top + 65) + " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  ASSERT_TRUE(Eventually([&] { return Count("notify 1") == 2; })) << Output();
  EXPECT_NE(Output().find("notify 3 file://" + files_.Path("next.html")), std::string::npos) << Output();
  EXPECT_EQ(Count("notify 6"), 2u);
}

TEST_F(UiDemoWeb, ADragInTheCaptionBandMovesTheWindowWithThePointer) {
  const std::string page = files_.Write("page.html", "<h1>Brevalo heading</h1><p>Some text.</p>");
  Start("file://" + page);
  ASSERT_TRUE(Eventually([&] { return Count("notify 1") == 1; })) << Output();
  // Plain locals, not a structured binding: clang 14 (the thread-safety pass) cannot capture one.
  const auto [corner_left, corner_top] = ViewCorner();
  const int left = corner_left, top = corner_top;
  ASSERT_GT(left + top, 0) << Output();
  ASSERT_TRUE(Eventually([&] { return DarkOnRow(left + 8, top + 27) > 10; }, 10s));
  ASSERT_EQ(DarkOnRow(left + 108, top + 107), 0) << "no ink where the heading will be";

  // The demo's caption band is its top row (caption_height 0): a press there moves the window
  // until the release, here 100 right and 80 down.
  const auto at = [&](int x, int y) { return std::to_string(left + x) + " " + std::to_string(top + y); };
  ASSERT_EQ(std::system(("xdotool mousemove " + at(300, 0) + " mousedown 1 sleep 0.4 mousemove " + at(350, 40) +
                         " sleep 0.4 mousemove " + at(400, 80) + " sleep 0.4 mouseup 1")
                            .c_str()),
            0);
  EXPECT_TRUE(Eventually([&] { return DarkOnRow(left + 108, top + 107) > 10; }, 10s)) << "the heading moved along";
  ASSERT_EQ(std::system(("import -window root " + std::string(UI_DEMO_SHOTS) + "/web_moved.png").c_str()), 0);
}

}  // namespace
