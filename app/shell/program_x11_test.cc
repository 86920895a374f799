// The windowed program on a real X server: it opens its main window with the content host
// inside, keeps a second start from opening another, and ends with 0 after the close question.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace kit::test {
namespace {

constexpr uint32_t kAccent = 0x2563EB;
constexpr uint32_t kCaptionSurface = 0xF9F9F9;

class Program : public X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    // The program's folders in a tree of their own; the child inherits the environment.
    ::mkdir(tree_.Path("run").c_str(), 0700);
    for (const char* folder : {"home", "config", "data"}) ::mkdir(tree_.Path(folder).c_str(), 0755);
    std::ofstream(tree_.Path("lsan.supp")) << "leak:libfontconfig.so\nleak:pango_\nleak:g_type_register_static\n"
                                              "leak:g_quark_from_static_string\nleak:gdk_pixbuf_io_init\n";
    Set("HOME", tree_.Path("home"));
    Set("XDG_CONFIG_HOME", tree_.Path("config"));
    Set("XDG_DATA_HOME", tree_.Path("data"));
    Set("XDG_RUNTIME_DIR", tree_.Path("run"));
    Set("LSAN_OPTIONS", "suppressions=" + tree_.Path("lsan.supp"));
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    X11Screen::TearDown();
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? old : "");
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void AskToClose(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  sarnovel::platform::testing::TempTree tree_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Program, OpensTheMainWindowOnceAndClosesAfterTheQuestion) {
  DemoProcess program({});
  ::Window main = 0;
  ASSERT_TRUE(
      Eventually([&] { return (main = WindowNamed("^Brevalo$")) != 0 && Attributes(main).map_state == IsViewable; },
                 std::chrono::seconds(60)))
      << program.Transcript();
  const ScreenRect r = RectOnScreen(main);
  EXPECT_GE(r.r - r.l, 1000);
  EXPECT_GE(r.b - r.t, 620);
  // The caption strip, and the junk row's marker in the accent colour.
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.l + 600, r.t + 17) & 0xFFFFFF) == kCaptionSurface; }));
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.l + 9, r.t + 67) & 0xFFFFFF) == kAccent; }));
  Screenshot("program_main_window.png");

  // A second start finds the first one and ends without a window of its own.
  {
    DemoProcess second({});
    EXPECT_EQ(second.Exit(std::chrono::seconds(60)), 0);
  }
  EXPECT_EQ(WindowNamed("^Brevalo$"), main);

  // Closing asks first; the first button ends the program with 0.
  AskToClose(main);
  ::Window question = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& [w, rect] : Popups()) {
          (void)rect;
          question = w;
        }
        if (question == 0) question = WindowNamed("^(Notice|提示)$");
        return question != 0;
      },
      std::chrono::seconds(30)));
  Screenshot("program_close_question.png");
  Xdo("key Return");
  EXPECT_EQ(program.Exit(std::chrono::seconds(60)), 0) << program.Transcript();
}

// Without the maker's resource module beside it the program ends with 1 after its box, before
// any window.
TEST_F(Program, WithoutTheMakersResourceModuleStartUpEndsWithOne) {
  namespace fs = std::filesystem;
  const fs::path built(DEMO_PROGRAM);
  const fs::path folder = tree_.Path("program");
  fs::create_directory(folder);
  std::error_code linked;
  fs::create_hard_link(built, folder / built.filename(), linked);  // the program is large
  if (linked) fs::copy_file(built, folder / built.filename());
  for (const char* file : {"kit-fonts.conf", "ZtHotPlug.dll", "ostrel.dll", "node.dll"}) {
    fs::copy_file(built.parent_path() / file, folder / file);
  }
  // A program that opened its window after all would never end on its own.
  FILE* out = ::popen(("timeout 120 " + (folder / built.filename()).string() + " 2>&1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string transcript;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) transcript.append(buffer, n);
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status)) << transcript;
  EXPECT_EQ(WEXITSTATUS(status), 1) << transcript;
  EXPECT_NE(transcript.find("caption=\"Brevalo\" text=\"Sarnovel Product: embedded ZtBLL resources failed to "
                            "initialize.\""),
            std::string::npos)
      << transcript;
  EXPECT_EQ(WindowNamed("^Brevalo$"), 0u);
}

}  // namespace
}  // namespace kit::test
