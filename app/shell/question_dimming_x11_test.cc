// The restart question's mask over each module's page, without a compositor, with the main window
// placed away from the screen's corner: the mask shows the main window's own picture where it
// stands, dimmed, never that picture shifted by the window's place. Also under a manager that
// frames each window at the screen's corner and places the frame late.
#include <iostream>
#include <map>
#include <thread>

#include "app/shell/testing/program_copy.h"
#include "app/shell/testing/program_screen.h"
#include "kit/testing/x11_driving.h"

namespace kit::test {
namespace {

using sarnovel::shell::testing::ProgramCase;
using sarnovel::shell::testing::ProgramRun;
using sarnovel::shell::testing::ProgramScreen;
using namespace std::chrono_literals;

struct Sample {
  int x, y;
  uint32_t before, after;
};

class QuestionDimming : public ProgramScreen {
 protected:
  // A grid of the window below its caption, leaving out the question and its shadow.
  std::vector<Sample> Grid(const ScreenRect& r, const ScreenRect& skip) {
    std::vector<Sample> grid;
    for (int y = r.t + 40; y < r.b - 4; y += 13) {
      for (int x = r.l + 4; x < r.r - 4; x += 17) {
        if (x >= skip.l - 24 && x < skip.r + 24 && y >= skip.t - 24 && y < skip.b + 24) continue;
        grid.push_back({x, y, ScreenPixel(x, y) & 0xFFFFFF, 0});
      }
    }
    return grid;
  }
  // The page `nav` shown, the restart question asked through the caption menu over it: the
  // window's picture dimmed where it stands; cancelled, undimmed.
  void RestartQuestionDimsThePage(ProgramRun& program, const ScreenRect& window, const std::string& nav,
                                  const std::string& shot = "restart_question_over_the_virus_page.png") {
    Click(MainWidget(nav));
    // The pointer rests on the menu button, as it will while the question shows.
    const ScreenRect menu = MainWidget("btn_menu");
    Xdo("mousemove " + Num(menu.cx()) + " " + Num(menu.cy()));
    std::vector<Sample> grid;
    ASSERT_TRUE(Eventually(
        [&] {
          std::vector<Sample> again = Grid(window, {});
          const bool still = again.size() == grid.size() &&
                             std::equal(again.begin(), again.end(), grid.begin(),
                                        [](const Sample& a, const Sample& b) { return a.before == b.before; });
          grid = std::move(again);
          return still;
        },
        30s));
    // The menu's fourth item, "language", and a language other than the one in use.
    Xdo("click 1");
    ASSERT_TRUE(Eventually([&] { return Popups().size() == 1; }, 30s)) << program.Output();
    Xdo("key Down Down Down Down Right");
    ASSERT_TRUE(Eventually([&] { return Popups().size() == 2; }, 30s)) << program.Output();
    Xdo("key Down Down Down Return");
    ::Window question = 0;
    ASSERT_TRUE(Eventually([&] { return !QuestionButtons("btn_no").empty(); }, 60s)) << program.Output();
    ASSERT_TRUE(Eventually([&] { return (question = Viewable("^(Notice|提示)$")) != 0; }, 30s));
    const ScreenRect asked = RectOnScreen(question);
    std::vector<Sample> dimmed;
    for (const Sample& s : grid) {
      if (s.x >= asked.l - 24 && s.x < asked.r + 24 && s.y >= asked.t - 24 && s.y < asked.b + 24) continue;
      dimmed.push_back(s);
    }
    ASSERT_GT(dimmed.size(), 1000u);
    double off = 1.0;
    EXPECT_TRUE(Eventually(
        [&] {
          for (Sample& s : dimmed) s.after = ScreenPixel(s.x, s.y) & 0xFFFFFF;
          off = Misplaced(dimmed);
          return off < 0.02;
        },
        10s))
        << off << " of the samples are not the window's own picture dimmed";
    if (nav == "nav_virus") Screenshot(shot);
    // Cancel: the window's picture undimmed.
    Click(QuestionButtons("btn_no").front());
    EXPECT_TRUE(Eventually([&] { return QuestionButtons("btn_no").empty(); }, 30s));
  }
  // The share of samples whose dimmed colour is not the one most samples of their colour took:
  // a mask over the window's own picture maps each colour to one darker colour.
  static double Misplaced(const std::vector<Sample>& grid) {
    std::map<uint32_t, std::map<uint32_t, int>> taken;
    for (const Sample& s : grid) ++taken[s.before][s.after];
    int off = 0;
    for (const Sample& s : grid) {
      const auto& to = taken[s.before];
      const auto most = std::max_element(to.begin(), to.end(), [](auto& a, auto& b) { return a.second < b.second; });
      const bool darker = ((s.after >> 16) & 0xFF) <= ((s.before >> 16) & 0xFF) &&
                          ((s.after >> 8) & 0xFF) <= ((s.before >> 8) & 0xFF) && (s.after & 0xFF) <= (s.before & 0xFF);
      off += s.after != most->first || s.after == s.before || !darker;
    }
    return grid.empty() ? 1.0 : static_cast<double>(off) / static_cast<double>(grid.size());
  }
};

TEST_F(QuestionDimming, TheRestartQuestionDimsEachModulesPageWhereTheWindowStands) {
  ProgramCase c;
  map_ = c.tree().Path("widget_map.txt");
  ProgramRun program(c.program(), {}, c.Environment({{"BREVALO_TEST_WIDGET_MAP", map_}}), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  ASSERT_TRUE(Eventually([&] { return MainWidget("btn_menu").r > 0; }, 60s)) << program.Output();
  // The move is only the stage for the dimming. One made while the program's own first requests
  // still wait may be taken for their answer on a heavily loaded machine: then it is made again,
  // as a user would, and the line says so.
  const auto moved = [&] { return MainWidget("btn_menu").l > 137 && RectOnScreen(main).l == 137; };
  bool held = false;
  for (int attempt = 0; attempt < 2 && !held; ++attempt) {
    Xdo("windowmove " + Num(static_cast<long>(main)) + " 137 91");
    held = Eventually(moved, 15s);
    if (!held) {
      const ScreenRect at = RectOnScreen(main), menu = MainWidget("btn_menu");
      std::cerr << "the move to 137,91 did not hold: the window at " << at.l << "," << at.t << ", its menu button at "
                << menu.l << "," << menu.t << "\n";
    }
  }
  ASSERT_TRUE(held);
  const ScreenRect window = RectOnScreen(main);
  ASSERT_EQ(window.t, 91);

  for (const char* nav : {"nav_junk", "nav_large", "nav_duplicate", "nav_virus"}) {
    SCOPED_TRACE(nav);
    ASSERT_NO_FATAL_FAILURE(RestartQuestionDimsThePage(program, window, nav));
  }
  CloseThroughTheQuestion(main);
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
}

TEST_F(QuestionDimming, UnderAManagerThatPlacesItsFramesLateTheWindowOpensWhereItAskedAndIsDimmedThere) {
  // kit_framing_manager frames each window at the screen's corner, where the server first shows
  // it inside its frame, and puts the frame where the window asked only 400 ms later.
  struct Manager {
    pid_t pid = StartFramingManager(FRAMING_MANAGER, 400);
    ~Manager() { StopFramingManager(pid); }
  } manager;
  ASSERT_TRUE(ManagerRunning(dpy_));
  ProgramCase c;
  map_ = c.tree().Path("widget_map.txt");
  ProgramRun program(c.program(), {}, c.Environment({{"BREVALO_TEST_WIDGET_MAP", map_}}), c.tree().Path("out.txt"));
  const ::Window main = WaitViewable("^Brevalo$");
  ASSERT_NE(main, 0u) << program.Output();
  ASSERT_TRUE(Eventually([&] { return MainWidget("btn_menu").r > 0; }, 60s)) << program.Output();
  // Centred on the screen, as it asked, and kept there: never asked back to the frame's corner.
  const int screen_width = DisplayWidth(dpy_, DefaultScreen(dpy_));
  const int screen_height = DisplayHeight(dpy_, DefaultScreen(dpy_));
  ScreenRect window = RectOnScreen(main);
  const auto centred = [&] {
    window = RectOnScreen(main);
    return window.l == (screen_width - (window.r - window.l)) / 2 &&
           window.t == (screen_height - (window.b - window.t)) / 2;
  };
  ASSERT_TRUE(Eventually(centred, 30s)) << "the window at " << window.l << "," << window.t;
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(centred()) << "the window moved to " << window.l << "," << window.t;
  ASSERT_NO_FATAL_FAILURE(
      RestartQuestionDimsThePage(program, window, "nav_virus", "restart_question_under_a_late_placing_manager.png"));
  // This manager gives no window the keyboard: the close question's first button is clicked.
  AskToClose(main);
  ASSERT_TRUE(Eventually([&] { return !QuestionButtons("btn_ok").empty(); }, 30s)) << program.Output();
  Click(QuestionButtons("btn_ok").front());
  EXPECT_EQ(program.Exit(60s), 0) << program.Output();
}

}  // namespace
}  // namespace kit::test
