// The caption menu of the windowed program on a real X server: a click on the menu button where
// the caption dump says it is opens the menu, the keyboard opens the language submenu, and the
// menu probe lists the languages in their own scripts.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace kit::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The button's rectangle in the caption part, which covers the client from its top left.
bool MenuButtonRect(const std::string& dump, long* l, long* t, long* r, long* b) {
  std::smatch m;
  if (!std::regex_search(dump, m,
                         std::regex(R"(\[btn_menu\] relRect=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) visible=1)"))) {
    return false;
  }
  *l = std::stol(m[1]);
  *t = std::stol(m[2]);
  *r = std::stol(m[3]);
  *b = std::stol(m[4]);
  return *r > *l && *b > *t;
}

class CaptionMenuOnScreen : public X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    ::mkdir(tree_.Path("run").c_str(), 0700);
    for (const char* folder : {"home", "config", "data"}) ::mkdir(tree_.Path(folder).c_str(), 0755);
    std::ofstream(tree_.Path("lsan.supp")) << "leak:libfontconfig.so\nleak:pango_\nleak:g_type_register_static\n"
                                              "leak:g_quark_from_static_string\nleak:gdk_pixbuf_io_init\n";
    Set("HOME", tree_.Path("home"));
    Set("XDG_CONFIG_HOME", tree_.Path("config"));
    Set("XDG_DATA_HOME", tree_.Path("data"));
    Set("XDG_RUNTIME_DIR", tree_.Path("run"));
    Set("LSAN_OPTIONS", "suppressions=" + tree_.Path("lsan.supp"));
    // The probes: no update check, the download held, the probe files written.
    Set("SARNOVEL_UI_PROBE", "1");
    Set("SARNOVEL_CAPTION_DUMP", "1");
    for (const char* file : {"caption-buttons-dump.txt", "sarnovel_menu_probe.json"}) {
      std::filesystem::remove(folder_ / file);
    }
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

  const std::filesystem::path folder_ = std::filesystem::path(DEMO_PROGRAM).parent_path();
  sarnovel::platform::testing::TempTree tree_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(CaptionMenuOnScreen, AClickOnTheButtonOpensTheMenuAndTheKeyboardItsLanguages) {
  DemoProcess program({});
  ::Window main = 0;
  ASSERT_TRUE(
      Eventually([&] { return (main = WindowNamed("^Brevalo$")) != 0 && Attributes(main).map_state == IsViewable; },
                 std::chrono::seconds(60)))
      << program.Transcript();
  std::string dump;
  long l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        dump = ReadFile((folder_ / "caption-buttons-dump.txt").string());
        return MenuButtonRect(dump, &l, &t, &r, &b);
      },
      std::chrono::seconds(60)))
      << dump;
  const ScreenRect window = RectOnScreen(main);
  const long x = window.l + (l + r) / 2;
  const long y = window.t + (t + b) / 2;
  ASSERT_TRUE(Popups().empty());

  Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  std::vector<std::pair<::Window, ScreenRect>> shown;
  ASSERT_TRUE(Eventually([&] { return (shown = Popups()).size() == 1; }, std::chrono::seconds(30)))
      << program.Transcript();
  // Left-aligned with the button, 10 px below it.
  EXPECT_EQ(shown[0].second.l, window.l + l);
  EXPECT_EQ(shown[0].second.t, window.t + b + 10);
  // Each opening writes the menu probe: the twenty languages, the Asian ones in their scripts.
  std::string menu_probe;
  ASSERT_TRUE(Eventually([&] {
    menu_probe = ReadFile((folder_ / "sarnovel_menu_probe.json").string());
    return menu_probe.find("\"selected_command\"") != std::string::npos;
  }));
  for (const char* name : {"\"日本語\"", "\"简体中文\"", "\"한국어\"", "\"English\""}) {
    EXPECT_NE(menu_probe.find(name), std::string::npos) << name << "\n" << menu_probe;
  }

  // The fourth item is "language": the arrow keys reach it and open its submenu.
  Xdo("key Down Down Down Down Right");
  ASSERT_TRUE(Eventually([&] { return Popups().size() == 2; }, std::chrono::seconds(30))) << program.Transcript();
  Screenshot("caption_menu_languages.png");
  Xdo("key Escape Escape");
  ASSERT_TRUE(Eventually([&] { return Popups().empty(); }, std::chrono::seconds(30)));

  // Closing asks first; the first button ends the program.
  AskToClose(main);
  ASSERT_TRUE(
      Eventually([&] { return !Popups().empty() || WindowNamed("^(Notice|提示)$") != 0; }, std::chrono::seconds(30)));
  Xdo("key Return");
  EXPECT_EQ(program.Exit(std::chrono::seconds(60)), 0) << program.Transcript();
}

}  // namespace
}  // namespace kit::test
