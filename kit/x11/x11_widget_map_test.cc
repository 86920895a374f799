// The widget map test aid: its lines for a host's tree, and kit_demo on a real X server writing
// it where the widgets are on the screen, so a click at a mapped centre reaches the widget.
#include "kit/x11/x11_widget_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/x11_driving.h"
#include "kit/x11/x11_backend.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/window.h"

namespace {

using namespace std::chrono_literals;
namespace pw = sarnovel::platform;

struct MapLine {
  std::string host, name;
  int l, t, r, b;
  bool enabled;
};

// A backend that writes its widget map to `path`: the variable is read once, at opening.
std::unique_ptr<SOUI::SX11Backend> OpenWritingMapTo(const std::string& path) {
  ::setenv("BREVALO_TEST_WIDGET_MAP", path.c_str(), 1);
  std::unique_ptr<SOUI::SX11Backend> backend = SOUI::SX11Backend::Open(nullptr);
  ::unsetenv("BREVALO_TEST_WIDGET_MAP");
  return backend;
}

std::vector<MapLine> Parse(const std::string& text) {
  std::vector<MapLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind('#', 0) == 0) continue;  // the map's first line
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
    EXPECT_EQ(f.size(), 7u) << line;
    if (f.size() != 7) continue;
    lines.push_back({f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), f[6] == "1"});
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WidgetMapLines, ListNamedWidgetsShownWithTheirAncestorsAtTheOrigin) {
  SOUI::testing::TestApp app;
  const SOUI::LayoutUnit old_unit = SOUI::GetDefaultUnit();
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::px);
  SOUI::SHostWnd host;
  ASSERT_NE(host.Create(nullptr, 0, 0, 400, 300), nullptr);
  ASSERT_TRUE(host.GetRoot()->CreateChildren(
      u"<children>"
      u"<window name=\"panel\" pos=\"10,20,@200,@100\">"
      u"<button name=\"ok\" pos=\"5,5,@50,@20\"/>"
      u"<button name=\"off\" pos=\"60,5,@50,@20\" enable=\"0\"/>"
      u"<window pos=\"0,40,@100,@20\"><button name=\"inner\" pos=\"0,0,@10,@10\"/></window>"
      u"</window>"
      u"<window name=\"hidden_parent\" pos=\"0,200,@50,@50\" visible=\"0\"><button name=\"under_hidden\" "
      u"pos=\"0,0,@10,@10\"/></window>"
      u"<window name=\"greyed\" pos=\"250,20,@100,@100\" enable=\"0\"><button name=\"in_greyed\" "
      u"pos=\"0,0,@10,@10\"/></window>"
      u"<window name=\"empty\" pos=\"300,250,@0,@0\"/>"
      u"</children>"));
  pw::SetWindowTextW(host.GetHwnd(), u"Map\ttitle");
  host.UpdateNow();
  SOUI::SetDefaultUnit(old_unit);

  const std::vector<MapLine> lines = Parse(SOUI::WidgetMapLines(host, 1000, 500));
  std::map<std::string, MapLine> by_name;
  for (const MapLine& line : lines) {
    EXPECT_EQ(line.host, "Map title") << "a tab in the title would split the line";
    by_name[line.name] = line;
  }
  // Unnamed, hidden (or under a hidden parent) and empty widgets are left out.
  EXPECT_EQ(by_name.size(), 6u) << SOUI::WidgetMapLines(host, 1000, 500);
  ASSERT_TRUE(by_name.count("panel") && by_name.count("ok") && by_name.count("off") && by_name.count("inner"));
  const MapLine& ok = by_name["ok"];
  EXPECT_EQ(std::vector<int>({ok.l, ok.t, ok.r, ok.b}), std::vector<int>({1015, 525, 1065, 545}));
  EXPECT_TRUE(ok.enabled);
  EXPECT_FALSE(by_name["off"].enabled);
  EXPECT_EQ(by_name["inner"].t, 560);
  ASSERT_TRUE(by_name.count("greyed") && by_name.count("in_greyed"));
  EXPECT_FALSE(by_name["in_greyed"].enabled) << "a disabled ancestor disables what it holds";
  EXPECT_FALSE(by_name.count("under_hidden") || by_name.count("hidden_parent") || by_name.count("empty"));
  // A window disabled by its modal dialog takes no click: all its widgets are named disabled.
  pw::EnableWindow(host.GetHwnd(), false);
  for (const MapLine& line : Parse(SOUI::WidgetMapLines(host, 1000, 500))) EXPECT_FALSE(line.enabled) << line.name;
}

// Windows on the server, with a backend writing its map to `path`.
class WidgetMapInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    backend_ = OpenWritingMapTo(path);
    ASSERT_NE(backend_, nullptr);
    SOUI::SetHostBackend(backend_.get());
  }
  void TearDown() override { SOUI::SetHostBackend(nullptr); }

  SOUI::testing::TestApp app_;
  sarnovel::platform::testing::TempTree tree_;
  const std::string path = tree_.Path("map.txt");
  std::unique_ptr<SOUI::SX11Backend> backend_;
};

// A window that goes away leaves the map at once, though nothing is presented after it: a run
// waiting for a question to close would otherwise see it until the next repaint.
TEST_F(WidgetMapInProcess, AWindowHiddenOrDestroyedLeavesTheMapAtOnce) {
  struct Case {
    const char* name;
    bool destroy;  // else hidden
  };
  for (const Case& c : {Case{"hidden", false}, Case{"destroyed", true}}) {
    SCOPED_TRACE(c.name);
    SOUI::SHostWnd main(u"LAYOUT:x11_main");
    auto question = std::make_unique<SOUI::SHostWnd>(u"LAYOUT:x11_main");
    ASSERT_NE(main.Create(), nullptr);
    ASSERT_NE(question->Create(), nullptr);
    pw::SetWindowTextW(question->GetHwnd(), u"question");
    pw::ShowWindow(main.GetHwnd(), pw::SW_SHOW);
    pw::ShowWindow(question->GetHwnd(), pw::SW_SHOW);
    ASSERT_TRUE(kit::test::RunUntil([&] { return ReadFile(path).find("question\tgo\t") != std::string::npos; }));
    kit::test::RunUntilIdle();
    if (c.destroy) {
      question.reset();
    } else {
      pw::ShowWindow(question->GetHwnd(), pw::SW_HIDE);
    }
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find("question\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\tgo\t"), std::string::npos) << "the other window stays: " << text;
    question.reset();
    kit::test::RunUntilIdle();
  }
}

// A window is named once the server shows it: asked to map under a manager, it waits for the
// manager, and a click before would land beneath it. Disabled (its modal dialog opened) and
// enabled again, its widgets say so at once, though nothing is presented.
TEST_F(WidgetMapInProcess, AWindowIsNamedOnceShownAndItsStateAtOnce) {
  auto go = [&]() -> std::optional<MapLine> {
    for (const MapLine& line : Parse(ReadFile(path)))
      if (line.name == "go") return line;
    return std::nullopt;
  };
  {
    // This connection manages the screen: a map request comes to it.
    std::unique_ptr<Display, int (*)(Display*)> owned(XOpenDisplay(nullptr), XCloseDisplay);
    Display* manager = owned.get();
    ASSERT_NE(manager, nullptr);
    XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
    XSync(manager, False);
    SOUI::SHostWnd main(u"LAYOUT:x11_main");
    ASSERT_NE(main.Create(), nullptr);
    pw::ShowWindow(main.GetHwnd(), pw::SW_SHOW);
    main.UpdateNow();
    XEvent e{};
    ASSERT_TRUE(kit::test::RunUntil([&] {
      while (XPending(manager) > 0) {
        XNextEvent(manager, &e);
        if (e.type == MapRequest) return true;
      }
      return false;
    }));
    kit::test::RunUntilIdle();
    EXPECT_FALSE(go()) << ReadFile(path);
    XMapWindow(manager, e.xmaprequest.window);
    owned.reset();
    EXPECT_TRUE(kit::test::RunUntil([&] { return go().has_value(); })) << ReadFile(path);

    pw::EnableWindow(main.GetHwnd(), false);
    EXPECT_TRUE(go() && !go()->enabled) << ReadFile(path);
    pw::EnableWindow(main.GetHwnd(), true);
    EXPECT_TRUE(go() && go()->enabled) << ReadFile(path);
  }
  kit::test::RunUntilIdle();
}

// The map takes only a file it makes itself or one that is still a map: a file or link found
// in its place is left as it was and no map is written.
// Each case installs a backend of its own; a failed case's is let go of here, so no later test
// draws through it.
class WidgetMapFileRule : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run"; }
  void TearDown() override { Release(); }
  void Install(std::unique_ptr<SOUI::SX11Backend> backend) {
    backend_ = std::move(backend);
    SOUI::SetHostBackend(backend_.get());
  }
  void Release() {
    kit::test::RunUntilIdle();
    SOUI::SetHostBackend(nullptr);
    backend_.reset();
  }

  SOUI::testing::TestApp app_;
  sarnovel::platform::testing::TempTree tree_;
  std::unique_ptr<SOUI::SX11Backend> backend_;
};

TEST_F(WidgetMapFileRule, TheMapReplacesOnlyAFileThatIsAMap) {
  sarnovel::platform::testing::TempTree& tree = tree_;
  const std::string notes = tree.Path("notes.txt");
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> place;
    bool mapped;
    bool link;  // the place holds a link, which must stay one
  };
  const Case cases[] = {
      {"no file", [](const std::string&) {}, true, false},
      {"an old map", [](const std::string& path) { std::ofstream(path) << SOUI::kWidgetMapFirstLine << "old\n"; }, true,
       false},
      {"a file of the user", [](const std::string& path) { std::ofstream(path) << "my notes\n"; }, false, false},
      {"a link to the user's file", [&](const std::string& path) { ::symlink(notes.c_str(), path.c_str()); }, false,
       true},
      {"an empty file", [](const std::string& path) { std::ofstream{path}; }, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(notes) << "my notes\n"; }
    const std::string path = tree.Path("map-" + std::to_string(n++) + ".txt");
    c.place(path);
    const std::string before = ReadFile(path);
    std::unique_ptr<SOUI::SX11Backend> backend = OpenWritingMapTo(path);
    ASSERT_NE(backend, nullptr);
    Install(std::move(backend));
    {
      SOUI::SHostWnd main(u"LAYOUT:x11_main");
      ASSERT_NE(main.Create(), nullptr);
      pw::ShowWindow(main.GetHwnd(), pw::SW_SHOW);
      if (c.mapped) {
        EXPECT_TRUE(kit::test::RunUntil([&] { return ReadFile(path).find("\tgo\t") != std::string::npos; }));
        EXPECT_EQ(ReadFile(path).rfind(SOUI::kWidgetMapFirstLine, 0), 0u);
      } else {
        // The window is presented within this wait; a map written over the file would show.
        EXPECT_FALSE(kit::test::RunUntil([&] { return ReadFile(path) != before; }, 3000));
        EXPECT_EQ(ReadFile(path), before);
      }
    }
    Release();
    EXPECT_EQ(ReadFile(notes), "my notes\n");
    struct stat st {};
    if (c.link) {
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

class WidgetMapOnScreen : public kit::test::X11Screen {
 protected:
  void TearDown() override {
    ::unsetenv("BREVALO_TEST_WIDGET_MAP");
    X11Screen::TearDown();
  }
  sarnovel::platform::testing::TempTree tree_;
};

TEST_F(WidgetMapOnScreen, NamesWhereEachShownWidgetIsAndAClickThereReachesIt) {
  const std::string path = tree_.Path("map.txt");
  ::setenv("BREVALO_TEST_WIDGET_MAP", path.c_str(), 1);
  kit::test::DemoProcess demo({"--dialog"});
  ASSERT_TRUE(demo.Saw("ready", 30s)) << demo.Transcript();
  ASSERT_TRUE(demo.Saw("dialog opening", 30s));
  // Where the demo itself says its widgets are, for those shown.
  std::map<std::string, kit::test::ScreenRect> printed;
  for (const std::string& line : demo.Lines()) {
    if (line.rfind("rect ", 0) != 0) continue;
    std::istringstream in(line.substr(5));
    std::string name;
    kit::test::ScreenRect r;
    in >> name >> r.l >> r.t >> r.r >> r.b;
    if (name != "tool") printed[name] = r;
  }
  ASSERT_FALSE(printed.empty());
  std::vector<MapLine> lines;
  MapLine ok{};
  ASSERT_TRUE(Eventually(
      [&] {
        lines = Parse(ReadFile(path));
        for (const MapLine& line : lines) {
          if (line.host == "Brevalo kit demo dialog" && line.name == "dialog_ok" && line.enabled) {
            ok = line;
            return true;
          }
        }
        return false;
      },
      30s))
      << ReadFile(path);
  std::map<std::string, MapLine> main;
  for (const MapLine& line : lines) {
    if (line.host == "Brevalo kit demo") main[line.name] = line;
  }
  for (const auto& [name, r] : printed) {
    const bool hidden =
        name == "btn_restore" || (name.find("_marker") != std::string::npos && name != "nav_junk_marker");
    SCOPED_TRACE(name);
    if (hidden) {
      EXPECT_FALSE(main.count(name));
      continue;
    }
    ASSERT_TRUE(main.count(name));
    EXPECT_EQ(std::vector<int>({main[name].l, main[name].t, main[name].r, main[name].b}),
              std::vector<int>({r.l, r.t, r.r, r.b}));
  }

  // The dialog's button, clicked at its mapped centre as soon as the map names it, ends the
  // dialog with its id.
  kit::test::Xdo("mousemove " + std::to_string((ok.l + ok.r) / 2) + " " + std::to_string((ok.t + ok.b) / 2) +
                 " click 1");
  EXPECT_TRUE(demo.Saw("dialog 1", 30s)) << demo.Transcript();
  kit::test::Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(30s), 3);
}

TEST_F(WidgetMapOnScreen, UnsetWritesNothing) {
  ::unsetenv("BREVALO_TEST_WIDGET_MAP");
  kit::test::DemoProcess demo({});
  ASSERT_TRUE(demo.Saw("ready", 30s));
  ASSERT_TRUE(Eventually([&] { return MainWindow() != 0; }, 30s));
  kit::test::Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(30s), 3);
  EXPECT_TRUE(ReadFile(tree_.Path("map.txt")).empty());
}

}  // namespace

TEST(WidgetMapLines, WithTextsEachLineEndsWithTheWidgetsTextOnOneLine) {
  SOUI::testing::TestApp app;
  SOUI::SHostWnd host;
  ASSERT_NE(host.Create(nullptr, 0, 0, 400, 300), nullptr);
  ASSERT_TRUE(
      host.GetRoot()->CreateChildren(u"<children><text name=\"size\" pos=\"10,10,@100,@20\">12 KB</text>"
                                     u"<button name=\"blank\" pos=\"10,40,@100,@20\"/></children>"));
  host.FindChildByName(u"size")->SetWindowText(u"清理\t12 KB\nok");
  host.UpdateNow();
  std::map<std::string, std::vector<std::string>> fields;
  std::istringstream in(SOUI::WidgetMapLines(host, 0, 0, true));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');) f.push_back(part);
    if (!line.empty() && line.back() == '\t') f.push_back("");  // an empty text is still a field
    ASSERT_GE(f.size(), 2u) << line;
    fields[f[1]] = f;
  }
  ASSERT_EQ(fields["size"].size(), 8u);
  EXPECT_EQ(fields["size"][7], "清理 12 KB ok");
  ASSERT_EQ(fields["blank"].size(), 8u);
  EXPECT_EQ(fields["blank"][7], "");
  // Without texts the lines keep their seven fields.
  std::istringstream plain(SOUI::WidgetMapLines(host, 0, 0));
  for (std::string line; std::getline(plain, line);) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
}
