// The windowed program on a real X server, run as a user runs it: each case with its own copy
// of the program folder and its own runtime and XDG folders. It opens its main window, ends with
// 0 after the close question, keeps a second start from opening another, ends with its own
// exit code after each start-up failure, and installs into a prefix it starts from.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/shell/testing/program_copy.h"
#include "app/shell/testing/program_screen.h"
#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace kit::test {
namespace {

namespace fs = std::filesystem;
using sarnovel::shell::testing::ProgramCase;
using sarnovel::shell::testing::ProgramRun;
using sarnovel::shell::testing::ProgramScreen;
using namespace std::chrono_literals;

constexpr uint32_t kAccent = 0x2563EB;
constexpr uint32_t kCaptionSurface = 0xF9F9F9;

// The program's shutdown steps after its message loop, in their order.
const std::vector<std::string> kShutdownOrder = {"shutdown.message_loop_ended",
                                                 "shutdown.main_window_destroyed",
                                                 "shutdown.resources_released",
                                                 "shutdown.application_destroyed",
                                                 "shutdown.web_engine_shut_down",
                                                 "shutdown.display_closed",
                                                 "process.exit"};

class Program : public ProgramScreen {};

TEST_F(Program, OpensTheMainWindowAndClosesAfterTheQuestionInItsOrder) {
  ProgramCase c;
  ProgramRun program(c.program(), {}, c.Environment(), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  const ScreenRect r = RectOnScreen(main);
  EXPECT_GE(r.r - r.l, 1000);
  EXPECT_GE(r.b - r.t, 620);
  // The caption strip, and the junk row's marker in the accent colour.
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.l + 600, r.t + 17) & 0xFFFFFF) == kCaptionSurface; }));
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.l + 9, r.t + 67) & 0xFFFFFF) == kAccent; }));
  Screenshot("program_main_window.png");

  CloseThroughTheQuestion(main);
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
  const std::vector<std::string> events = c.LogEvents(program.pid());
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "process.entered");
  EXPECT_EQ(events[1], "process.identity");
  // The shutdown steps, in order, are the log's last lines.
  size_t at = 0;
  for (const std::string& step : kShutdownOrder) {
    const auto found = std::find(events.begin() + static_cast<long>(at), events.end(), step);
    ASSERT_NE(found, events.end()) << step << " missing or out of order in\n"
                                   << sarnovel::platform::testing::TempTree::Read(c.log());
    at = static_cast<size_t>(found - events.begin()) + 1;
  }
  EXPECT_EQ(at, events.size());
}

class SecondStart : public Program, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Program::SetUp();
    if (GetParam()) manager_ = StartOpenbox();
  }
  void TearDown() override {
    StopOpenbox(manager_);
    Program::TearDown();
  }
  pid_t manager_ = -1;
};

// A second start ends with 0 without a window of its own, and the first window comes back over
// a window that covered it, with the focus.
TEST_P(SecondStart, BringsTheFirstWindowForwardAndEndsWithZero) {
  ProgramCase c;
  ProgramRun first(c.program(), {}, c.Environment(), c.tree().Path("first.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << first.Output();
  // Started: the window is shown once more as start-up ends, which activates it again, so a
  // window opened before then loses the focus to it.
  ASSERT_TRUE(Eventually(
      [&] {
        const std::vector<std::string> events = c.LogEvents(first.pid());
        return std::find(events.begin(), events.end(), "bootstrap.product_info_ready") != events.end();
      },
      60s))
      << first.Output();
  const ScreenRect r = RectOnScreen(main);
  ProgramRun cover("/usr/bin/xmessage",
                   {"-name", "cover", "-geometry", "700x500+" + Num(r.l + 50) + "+" + Num(r.t + 50), "covering"},
                   c.Environment(), c.tree().Path("cover.txt"));
  ::Window covering = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        covering = Viewable("^cover$");
        return covering != 0 && TopmostViewable() == TopLevelOf(covering);
      },
      30s))
      << cover.Output() << "cover " << covering << " in " << TopLevelOf(covering) << ", main " << main << " in "
      << TopLevelOf(main) << ", topmost " << TopmostViewable() << ", focus on " << Focused() << "\n"
      << Capture("xwininfo -root -tree | grep -v 'has no name' | head -30; xprop -root _NET_ACTIVE_WINDOW")
      << first.Output();
  // The cover has the focus, as a window the user just opened would.
  Xdo(std::string(GetParam() ? "windowactivate" : "windowfocus") + " --sync " + Num(static_cast<long>(covering)));
  ASSERT_TRUE(Eventually([&] { return FocusWithin(covering); }, 20s))
      << "focus on " << Focused() << ", cover " << covering << ", main " << main << "\n"
      << first.Output();

  ProgramRun second(c.program(), {}, c.Environment(), c.tree().Path("second.txt"));
  EXPECT_EQ(second.Exit(60s), 0) << second.Output();
  EXPECT_TRUE(Eventually([&] { return TopmostViewable() == TopLevelOf(main); }, 20s))
      << "topmost " << TopmostViewable() << ", main " << main;
  EXPECT_TRUE(Eventually([&] { return FocusWithin(main); }, 20s))
      << "focus on " << Focused() << ", main " << main << "\n"
      << first.Output();
  Screenshot(GetParam() ? "program_second_start_openbox.png" : "program_second_start.png");
  // Still one window of the program.
  std::istringstream windows(Capture("xdotool search --onlyvisible --name '^Brevalo$'"));
  int count = 0;
  for (::Window w; windows >> w;) ++count;
  EXPECT_EQ(count, 1);
  const std::vector<std::string> second_events = c.LogEvents(second.pid());
  EXPECT_NE(std::find(second_events.begin(), second_events.end(), "bootstrap.second_instance"), second_events.end());
  EXPECT_EQ(std::find(second_events.begin(), second_events.end(), "bootstrap.main_dialog_entered"),
            second_events.end());
}

INSTANTIATE_TEST_SUITE_P(Program, SecondStart, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "WithOpenbox" : "WithoutManager";
                         });

// The program's windows as a person meets them, on a bare server and under openbox: the main
// window moves by its caption, sizes by its edges down to 1000 × 620, maximises and restores on
// a double click; the close question takes its first click every time, is modal (the close
// button clicked again adds none, a second start leaves it on top), answers Escape and Return,
// and without a compositor its mask leaves the main window's pixels visible.
class Desktop : public SecondStart {
 protected:
  // Share of a grid of the window's pixels that are dark (each channel below 0x40).
  double DarkShare(const ScreenRect& r, const ScreenRect& skip) {
    int dark = 0, all = 0;
    for (int y = r.t + 40; y < r.b - 10; y += 23) {
      for (int x = r.l + 10; x < r.r - 10; x += 29) {
        if (x >= skip.l && x < skip.r && y >= skip.t && y < skip.b) continue;
        const uint32_t p = ScreenPixel(x, y);
        ++all;
        dark += ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
      }
    }
    return all ? static_cast<double>(dark) / all : 1.0;
  }
};

TEST_P(Desktop, TheMainWindowMovesAndSizesAndItsCloseQuestionIsModal) {
  ProgramCase c;
  map_ = c.tree().Path("widget_map.txt");
  ProgramRun program(c.program(), {}, c.Environment({{"BREVALO_TEST_WIDGET_MAP", map_}}), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  ASSERT_TRUE(Eventually([&] { return MainWidget("btn_close").r > 0; }, 60s)) << program.Output();
  const std::string where = GetParam() ? "program_openbox" : "program_bare";
  CheckCaptionMoveAndEdgeResize(main, 1000, 620, where);
  // The map follows the window to where it now is.
  ASSERT_TRUE(Eventually(
      [&] {
        const ScreenRect w = RectOnScreen(main), b = MainWidget("btn_close");
        return b.l > w.l && b.r < w.r && b.t >= w.t && b.b <= w.t + 40;
      },
      30s));

  // The first click on the question's button acts, 20 times of 20, clicked as soon as it shows.
  // The close button is clicked once the map names it enabled again and the screen shows the
  // main window there: the question goes first, the mask over the main window after it, and a
  // manager takes the mask's frame away after that.
  auto enabled_close = [&] {
    ScreenRect close;
    EXPECT_TRUE(Eventually(
        [&] {
          close = MainWidget("btn_close");
          return close.r > 0 && TopLevelAt(close.cx(), close.cy()) == TopLevelOf(main);
        },
        30s))
        << "close " << close.l << "," << close.t << " shows " << TopLevelAt(close.cx(), close.cy()) << ", main "
        << TopLevelOf(main) << "\n"
        << program.Output();
    return close;
  };
  int lost = 0;
  for (int round = 0; round < 20; ++round) {
    Click(enabled_close());
    std::vector<ScreenRect> no;
    ASSERT_TRUE(Eventually([&] { return !(no = QuestionButtons("btn_no")).empty(); }, 60s))
        << "round " << round << "\n"
        << sarnovel::platform::testing::TempTree::Read(map_) << program.Output();
    Click(no.front());
    if (!Eventually([&] { return QuestionButtons("btn_no").empty(); }, 30s)) {
      ++lost;
      Xdo("key Escape");
      ASSERT_TRUE(Eventually([&] { return QuestionButtons("btn_no").empty(); }, 30s));
    }
  }
  EXPECT_EQ(lost, 0) << "first clicks lost of 20";

  // Modal: the close button clicked again adds no question; a second start leaves it on top.
  const ScreenRect close = enabled_close();
  Click(close);
  std::vector<ScreenRect> ok;
  ASSERT_TRUE(Eventually([&] { return !(ok = QuestionButtons("btn_ok")).empty(); }, 60s));
  EXPECT_EQ(MainWidget("btn_close").r, 0) << "the main window is named disabled under its question";
  Click(close);
  Click(close);
  // Nothing shows that the disabled window has taken both clicks: a second question would show
  // within this second.
  EXPECT_FALSE(Eventually([&] { return QuestionButtons("btn_ok").size() > 1; }, 1s));
  EXPECT_EQ(QuestionButtons("btn_ok").size(), 1u);
  ::Window question = 0;
  ASSERT_TRUE(Eventually([&] { return (question = Viewable("^(Notice|提示)$")) != 0; }, 30s));
  {
    ProgramRun second(c.program(), {}, c.Environment(), c.tree().Path("second.txt"));
    EXPECT_EQ(second.Exit(60s), 0) << second.Output();
  }
  EXPECT_TRUE(Eventually([&] { return TopmostViewable() == TopLevelOf(question); }, 30s))
      << "the question above the main window it blocks";
  // No dark slab: the main window's pixels stay visible under the mask, none around the question.
  const ScreenRect m = RectOnScreen(main);
  const ScreenRect q = RectOnScreen(question);
  EXPECT_LT(DarkShare(m, q), 0.1);
  Screenshot(where + "_close_question_without_compositor.png");
  Xdo("key Escape");
  EXPECT_TRUE(Eventually([&] { return QuestionButtons("btn_ok").empty(); }, 30s)) << "Escape answers it";

  // With a compositing manager the same question; Return takes its first button: the end.
  const pid_t compositor = fork();
  if (compositor == 0) {
    execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(compositor, 0);
  const Atom cm = XInternAtom(dpy_, ("_NET_WM_CM_S" + Num(DefaultScreen(dpy_))).c_str(), False);
  ASSERT_TRUE(Eventually([&] { return XGetSelectionOwner(dpy_, cm) != 0; }, 60s)) << "xcompmgr runs";
  Click(enabled_close());
  ASSERT_TRUE(Eventually([&] { return !QuestionButtons("btn_ok").empty(); }, 60s));
  // Composed as the compositor gets to it: a slab that stays dark is the fault.
  EXPECT_TRUE(Eventually([&] { return DarkShare(m, q) < 0.1; }, 30s)) << DarkShare(m, q);
  Screenshot(where + "_close_question_with_compositor.png");
  Xdo("key Return");
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Program, Desktop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "WithOpenbox" : "WithoutManager";
                         });

// The desktop's scale changed while the close question is open (Xft.dpi merged, as a desktop's
// scale setting does): the program lives through 96 -> 144 -> 192 -> 96, the question follows
// each scale, and its OK, clicked where the question now shows it, ends the program with 0.
class ScaleChange : public Program {
 protected:
  void TearDown() override {
    Capture("echo 'Xft.dpi: 96' | xrdb -merge");
    Program::TearDown();
  }
};

TEST_F(ScaleChange, TheCloseQuestionFollowsEachScaleAndItsOkEndsTheProgram) {
  ProgramCase c;
  map_ = c.tree().Path("widget_map.txt");
  ProgramRun program(c.program(), {}, c.Environment({{"BREVALO_TEST_WIDGET_MAP", map_}}), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  ASSERT_TRUE(Eventually([&] { return MainWidget("btn_close").r > 0; }, 60s)) << program.Output();
  Click(MainWidget("btn_close"));
  ::Window question = 0;
  ASSERT_TRUE(Eventually([&] { return (question = Viewable("^(Notice|提示)$")) != 0; }, 60s)) << program.Output();
  ASSERT_TRUE(Eventually([&] { return !QuestionButtons("btn_ok").empty(); }, 60s)) << program.Output();
  const ScreenRect at_96 = RectOnScreen(question);
  for (const int dpi : {144, 192, 96}) {
    SCOPED_TRACE(dpi);
    Capture("echo 'Xft.dpi: " + Num(dpi) + "' | xrdb -merge");
    const int want_w = (at_96.r - at_96.l) * dpi / 96, want_h = (at_96.b - at_96.t) * dpi / 96;
    ScreenRect q;
    EXPECT_TRUE(Eventually(
        [&] {
          q = RectOnScreen(question);
          return std::abs(q.r - q.l - want_w) <= 2 && std::abs(q.b - q.t - want_h) <= 2;
        },
        30s))
        << "question " << q.r - q.l << "x" << q.b - q.t << ", want " << want_w << "x" << want_h << "\n"
        << program.Output();
    ASSERT_TRUE(program.Running()) << program.Output();
  }
  // OK where the map now names it: inside the question as it shows now.
  std::vector<ScreenRect> ok;
  const ScreenRect q = RectOnScreen(question);
  ASSERT_TRUE(Eventually(
      [&] {
        ok = QuestionButtons("btn_ok");
        return ok.size() == 1 && ok[0].l >= q.l && ok[0].r <= q.r && ok[0].t >= q.t && ok[0].b <= q.b;
      },
      30s))
      << sarnovel::platform::testing::TempTree::Read(map_);
  // Drawn there at the size it now has: the button's accent shows beside its text.
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(ok[0].l + 4, ok[0].cy()) & 0xFFFFFF) == kAccent; }, 30s))
      << std::hex << ScreenPixel(ok[0].l + 4, ok[0].cy());
  Screenshot("program_close_question_after_scale_round.png");
  Click(ok.front());
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
}

// The X authority of this display, readable by nobody, in the case's tree; empty without one.
std::string AuthorityForNobody(const ProgramCase& c) {
  const char* authority = std::getenv("XAUTHORITY");
  if (authority == nullptr || *authority == '\0') return {};
  const std::string copy = c.tree().Write("nobody.xauth", sarnovel::platform::testing::TempTree::Read(authority));
  EXPECT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
  return copy;
}

// Each start-up failure shows its box (closed here as a user would) and ends with its exit
// code, as the parent sees it, without a main window.
TEST_F(Program, StartUpFailuresShowTheirBoxAndEndWithTheirCode) {
  struct Case {
    const char* name;
    std::function<void(ProgramCase&)> prepare;
    bool nobody;
    const char* box_text;
    int code;
  };
  const std::vector<Case> cases = {
      {"resource module removed", [](ProgramCase& c) { fs::remove(c.program_folder() + "/ZtBLL.dll"); }, false,
       "Sarnovel Product: embedded ZtBLL resources failed to initialize.", 1},
      {"legacy tree holding a link",
       [](ProgramCase& c) {
         c.tree().Write("config/OvBrevalo/config.ini", "[App]\nlang=English\n");
         c.tree().Symlink("/etc/hostname", "config/OvBrevalo/link");
       },
       false, "Unable to migrate previous settings. Close Brevalo and retry.", 67},
      {"language not saved in a read-only configuration root",
       [](ProgramCase& c) {
         // Migrated before, so the only write left is the language's.
         c.tree().Write("config/OvBrevaloTessin/identity-migration-v1.complete", "");
         c.tree().Write("config/OvBrevaloTessin/config.ini", "[App]\nlang=Klingon\n");
       },
       true, "Unable to save the language setting. Check access to the configuration folder and restart.", 255},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.nobody && ::geteuid() != 0) {
      ADD_FAILURE() << "needs root to start the program as uid 65534";
      continue;
    }
    ProgramCase c({}, row.nobody);
    row.prepare(c);
    std::vector<std::pair<std::string, std::string>> env = {{"LANG", "en_US.UTF-8"}};
    if (row.nobody) {
      env.push_back({"XAUTHORITY", AuthorityForNobody(c)});
      ::chmod(c.tree().root().c_str(), 0755);
      ::chown(c.Folder("run").c_str(), 65534, 65534);
    }
    ProgramRun program(c.program(), {}, c.Environment(env), c.tree().Path("out.txt"), row.nobody);
    const ::Window box = WaitViewable("^Brevalo$");
    ASSERT_NE(box, 0u) << program.Output();
    const ScreenRect r = RectOnScreen(box);
    EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.cx(), r.cy()) & 0xFFFFFF) != 0; }, 30s));
    Screenshot(std::string("program_failure_") + std::to_string(row.code) + ".png");
    AskToClose(box);
    EXPECT_EQ(program.Exit(60s), row.code) << program.Output();
    const std::string output = program.Output();
    EXPECT_NE(output.find(std::string("caption=\"Brevalo\" text=\"") + row.box_text + "\""), std::string::npos)
        << output;
    EXPECT_EQ(Viewable("^Brevalo$"), 0u);
  }
}

// Without a display the program says so and ends with 2; from a program folder others can write
// it does not start at all (1); a link or a folder planted in the lock's place means no
// single-instance check, never a running instance: the window opens.
TEST_F(Program, WithoutADisplayOrFromAnOpenFolderItEndsAtOnceAndAPlantedLockIsNoCheck) {
  {
    ProgramCase c;
    ProgramRun program(c.program(), {}, c.Environment({{"DISPLAY", ""}}), c.tree().Path("out.txt"));
    EXPECT_EQ(program.Exit(60s), 2) << program.Output();
    EXPECT_NE(program.Output().find("Brevalo needs an X display (DISPLAY is not set)"), std::string::npos)
        << program.Output();
    const std::vector<std::string> events = c.LogEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "bootstrap.no_display"), events.end());
  }
  {
    ProgramCase c;
    ASSERT_EQ(::chmod(c.program_folder().c_str(), 0777), 0);
    ProgramRun program(c.program(), {}, c.Environment({{"DISPLAY", ""}}), c.tree().Path("out.txt"));
    EXPECT_EQ(program.Exit(60s), 1) << program.Output();
    EXPECT_NE(program.Output().find("Brevalo: not starting: " + c.program_folder() + " can be written by others"),
              std::string::npos)
        << program.Output();
  }
  {
    ProgramCase c;
    // A copy of its own: the case's program is a hard link of the build's.
    fs::copy_file(c.program(), c.program() + ".own");
    fs::rename(c.program() + ".own", c.program());
    ASSERT_EQ(::chown(c.program().c_str(), 65534, 65534), 0);
    ProgramRun program(c.program(), {}, c.Environment({{"DISPLAY", ""}}), c.tree().Path("out.txt"));
    EXPECT_EQ(program.Exit(60s), 1) << program.Output();
    EXPECT_NE(program.Output().find(c.program() + " belongs to another user: owner nobody (65534)"), std::string::npos)
        << program.Output();
  }
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in the lock's place" : "a folder in the lock's place");
    ProgramCase c;
    if (link) {
      c.tree().Symlink(c.tree().Write("elsewhere", ""), "run/MUTEX_SARNOVEL.lock");
    } else {
      c.tree().Folder("run/MUTEX_SARNOVEL.lock", 0700);
    }
    ProgramRun program(c.program(), {}, c.Environment(), c.tree().Path("out.txt"));
    const ::Window main = WaitViewable("^Brevalo$");
    ASSERT_NE(main, 0u) << program.Output();
    CloseThroughTheQuestion(main);
    EXPECT_EQ(program.Exit(60s), 0) << program.Output();
    EXPECT_NE(program.Output().find("single-instance check skipped: "), std::string::npos) << program.Output();
  }
}

// Without the crash catcher one box (zenity, before the kit exists) says so, and once it is
// closed the main window opens; also in a session whose locale is not UTF-8 (zenity refuses the
// Chinese title under it).
TEST_F(Program, WithoutTheCrashCatcherOneBoxAndTheWindowStillOpens) {
  ProgramCase c;
  fs::remove(c.program_folder() + "/dornquil.dll");
  ProgramRun program(c.program(), {}, c.Environment({{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}),
                     c.tree().Path("out.txt"));
  const ::Window box = WaitViewable("^提示$");
  ASSERT_NE(box, 0u) << program.Output();
  const ScreenRect r = RectOnScreen(box);
  EXPECT_TRUE(Eventually([&] { return (ScreenPixel(r.cx(), r.cy()) & 0xFFFFFF) != 0; }, 30s));
  Screenshot("program_crash_catcher_box.png");
  EXPECT_EQ(Viewable("^Brevalo$"), 0u);  // start-up waits for the box
  AskToClose(box);
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  const std::string output = program.Output();
  const std::string line = "caption=\"提示\" text=\"无法加载DLL,dornquil.dll\"";
  const size_t first = output.find(line);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(line, first + 1), std::string::npos) << output;
  EXPECT_EQ(Viewable("^提示$"), 0u);
}

// Without the web engine the window still opens and closes with 0; the log says the engine is
// missing, and there is no engine to shut down.
TEST_F(Program, WithoutTheWebEngineTheWindowStillOpensAndCloses) {
  ProgramCase c;
  fs::remove(c.program_folder() + "/node.dll");
  ProgramRun program(c.program(), {}, c.Environment(), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  CloseThroughTheQuestion(main);
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
  const std::vector<std::string> events = c.LogEvents(program.pid());
  EXPECT_NE(std::find(events.begin(), events.end(), "bootstrap.web_engine_missing"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "shutdown.web_engine_shut_down"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "shutdown.application_destroyed"), events.end());
  EXPECT_EQ(events.back(), "process.exit");
}

// cmake --install into a prefix: the program folder under lib/brevalo (with snvirus), the
// bin/brevalo and bin/snvirus links, the menu entry and its icon; every ELF file finds its
// libraries and bin/brevalo opens the window.
TEST_F(Program, InstallsIntoAPrefixAndStartsFromIt) {
  sarnovel::platform::testing::TempTree prefix(0755, CASES_ROOT);
  // Under a umask that leaves group write: the program folder still ends up closed to others.
  ASSERT_EQ(Sh("umask 002; " + std::string(CMAKE_PROGRAM) +
               " --install '" BUILD_TREE "' --component brevalo --prefix '" + prefix.root() + "' >/dev/null"),
            0);
  const fs::path lib = prefix.Path("lib/brevalo");
  EXPECT_EQ(fs::status(lib).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(lib)) {
    EXPECT_EQ(entry.symlink_status().permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << entry.path();
  }
  for (const char* file : {"OvBrevaloTessin", "libsarnovel_core.so", "ZtBLL.dll", "dornquil.dll", "ostrel.dll",
                           "ZtHotPlug.dll", "node.dll", "Kestrup", "kit-fonts.conf", "package/junkfileconfig.xml",
                           "VirusWorker/Sarnovel.VirusWorker.Native", "snvirus"}) {
    EXPECT_TRUE(fs::is_regular_file(lib / file)) << file;
  }
  for (const char* folder : {"VirusWorker/certs", "VirusWorker/database"}) {
    EXPECT_TRUE(fs::is_directory(lib / folder)) << folder;
    EXPECT_TRUE(fs::is_empty(lib / folder)) << folder;
  }
  EXPECT_EQ(fs::read_symlink(prefix.Path("bin/brevalo")), "../lib/brevalo/OvBrevaloTessin");
  EXPECT_EQ(fs::read_symlink(prefix.Path("bin/snvirus")), "../lib/brevalo/snvirus");
  EXPECT_TRUE(fs::is_regular_file(prefix.Path("share/icons/hicolor/scalable/apps/brevalo.svg")));
  EXPECT_NE(sarnovel::platform::testing::TempTree::Read(prefix.Path("share/icons/hicolor/scalable/apps/brevalo.svg"))
                .find("<svg"),
            std::string::npos);
  EXPECT_EQ(Sh("desktop-file-validate '" + prefix.Path("share/applications/brevalo.desktop") + "'"), 0);
  // Every ELF file finds its libraries.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(lib)) {
    if (!entry.is_regular_file()) continue;
    char magic[4] = {};
    std::ifstream(entry.path(), std::ios::binary).read(magic, sizeof magic);
    if (std::string(magic, sizeof magic) != "\177ELF") continue;
    const std::string ldd = Capture("ldd '" + entry.path().string() + "' 2>&1");
    EXPECT_EQ(ldd.find("not found"), std::string::npos) << entry.path() << "\n" << ldd;
  }

  ProgramCase c(lib.string());
  ProgramRun program(prefix.Path("bin/brevalo"), {}, c.Environment(), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  Screenshot("program_installed.png");
}

}  // namespace
}  // namespace kit::test
