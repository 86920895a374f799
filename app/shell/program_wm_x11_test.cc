// The program under openbox as a long session meets it: the manager started before the program
// or after its window showed (and ended while it runs). Each case of the table runs in both
// orders: a dialog's keys after the manager's Alt+Tab held the keyboard, minimise and restore
// through the manager that is there at that moment, and the system folder picker kept with the
// main window.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/shell/testing/program_copy.h"
#include "app/shell/testing/program_screen.h"
#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell::testing {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempTree;

class UnderOpenbox;

struct WmCase {
  const char* name;
  bool manager_after;  // openbox starts once the main window shows
  void (UnderOpenbox::*steps)();
  const char* lang = "";  // LANG, where the case names one
};

class UnderOpenbox : public ProgramScreen, public ::testing::WithParamInterface<WmCase> {
 protected:
  void SetUp() override {
    ProgramScreen::SetUp();
    map_ = case_.tree().Path("widget_map.txt");
    bin_ = case_.tree().Folder("bin");
  }
  void TearDown() override {
    if (program_) Finish();
    kit::test::StopOpenbox(manager_);
    ProgramScreen::TearDown();
  }
  std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::pair<std::string, std::string>> set = {{"BREVALO_TEST_WIDGET_MAP", map_},
                                                            {"PATH", bin_ + ":" + std::getenv("PATH")}};
    set.insert(set.end(), more.begin(), more.end());
    return case_.Environment(set);
  }
  // The program started in the case's order with the manager; its main window managed.
  void Start(const std::vector<std::pair<std::string, std::string>>& more = {}) {
    if (!GetParam().manager_after) manager_ = kit::test::StartOpenbox();
    program_ = std::make_unique<ProgramRun>(case_.program(), std::vector<std::string>{}, Environment(more),
                                            case_.tree().Path("out.txt"));
    main_ = WaitViewable("^Brevalo$");
    ASSERT_NE(main_, 0u) << program_->Output();
    ASSERT_TRUE(Eventually([&] { return MainWidget("btn_close").r > 0; }, 60s)) << program_->Output();
    if (GetParam().manager_after) manager_ = kit::test::StartOpenbox();
    ASSERT_TRUE(Eventually([&] { return Listed(main_) && TopLevelOf(main_) != main_; }, 30s)) << "not managed";
  }
  // The program's end through its close question: Return takes its first button.
  void Finish() {
    if (QuestionButtons("btn_ok").empty()) {
      Click(EnabledClose());
      Eventually([&] { return !QuestionButtons("btn_ok").empty(); }, 60s);
    }
    Xdo("key Return");
    auto program = std::move(program_);
    EXPECT_EQ(program->Exit(60s), 0) << program->Output();
  }
  bool Listed(::Window w) {
    std::istringstream in(Capture("xprop -root _NET_CLIENT_LIST"));  // "...: window id # 0x..., 0x..."
    for (std::string word; in >> word;)
      if (word.rfind("0x", 0) == 0 && std::strtoul(word.c_str(), nullptr, 16) == w) return true;
    return false;
  }
  bool HasState(::Window w, const std::string& state) {
    return Capture("xprop -id " + Num(static_cast<long>(w)) + " _NET_WM_STATE").find(state) != std::string::npos;
  }
  // True once the manager has handled every event it got before the call (a click's press
  // among them): it answers a frame-extents request for a fresh unmapped window, and answers
  // it only after those events.
  bool ManagerCaughtUp() {
    const ::Window root = DefaultRootWindow(dpy_);
    const ::Window probe = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(dpy_, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(dpy_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
    const bool answered = Eventually(
        [&] {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(dpy_, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count, &after, &data);
          if (data) XFree(data);
          return type != None;
        },
        30s);
    XDestroyWindow(dpy_, probe);
    XFlush(dpy_);
    return answered;
  }
  // The close button once the map names it enabled and the screen shows the main window there.
  ScreenRect EnabledClose() {
    ScreenRect close;
    EXPECT_TRUE(Eventually(
        [&] {
          close = MainWidget("btn_close");
          return close.r > 0 && TopLevelAt(close.cx(), close.cy()) == TopLevelOf(main_);
        },
        30s))
        << program_->Output();
    return close;
  }
  // A question (close, notice) with its button `button` shown and the keyboard.
  ::Window WaitQuestion(const std::string& button) {
    ::Window question = 0;
    EXPECT_TRUE(Eventually([&] { return !QuestionButtons(button).empty(); }, 60s)) << program_->Output();
    EXPECT_TRUE(Eventually([&] { return (question = Viewable("^(Notice|提示|Hinweis)$")) != 0; }, 30s));
    EXPECT_TRUE(Eventually([&] { return FocusWithin(question); }, 30s)) << "focus on " << Focused();
    return question;
  }
  // The manager's window cycling: it holds the keyboard from Tab until Alt goes up, so the
  // focused window of ours hears Alt go down and never up.
  void AltTab(::Window question) {
    Xdo("keydown alt sleep 0.3 key Tab sleep 0.5 keyup alt sleep 1");
    EXPECT_TRUE(Eventually([&] { return FocusWithin(question); }, 30s)) << "focus on " << Focused();
  }

 public:
  // --- the table's steps

  // The close question's Escape and n, and the notice's Escape, after Alt+Tab, every time.
  void DialogKeysAfterAltTab() {
    Start();
    for (const std::string key : {"Escape", "n", "Escape", "n"}) {
      SCOPED_TRACE(key);
      Click(EnabledClose());
      AltTab(WaitQuestion("btn_no"));
      Xdo("key " + key);
      EXPECT_TRUE(Eventually([&] { return QuestionButtons("btn_no").empty(); }, 30s)) << key << " answers it";
    }
    Click(MainWidget("btn_web"));  // no web address is set: a notice says so
    AltTab(WaitQuestion("btn_ok"));
    Xdo("key Escape");
    EXPECT_TRUE(Eventually([&] { return QuestionButtons("btn_ok").empty(); }, 30s)) << "Escape closes the notice";
    Click(EnabledClose());
    AltTab(WaitQuestion("btn_ok"));
    Finish();  // Return, the close question's first button
  }

  // Minimised through the manager there now: it keeps the window listed (iconic) and gives it
  // back; once it has gone the program hides the window itself and a second start brings it.
  void MinimiseWithTheManagerOfTheMoment() {
    Start();
    Click(MainWidget("btn_min"));
    EXPECT_TRUE(Eventually([&] { return HasState(main_, "_NET_WM_STATE_HIDDEN"); }, 30s))
        << Capture("xprop -id " + Num(static_cast<long>(main_)) + " WM_STATE _NET_WM_STATE");
    EXPECT_TRUE(Listed(main_)) << "the manager still lists it: " << Capture("xprop -root _NET_CLIENT_LIST");
    ASSERT_EQ(kit::test::Sh("wmctrl -i -a " + Num(static_cast<long>(main_))), 0);
    EXPECT_TRUE(Eventually([&] { return Attributes(main_).map_state == IsViewable; }, 30s)) << "restored";

    kit::test::StopOpenbox(manager_);
    manager_ = -1;
    ASSERT_TRUE(Eventually([&] { return Attributes(main_).map_state == IsViewable && TopLevelOf(main_) == main_; }));
    ScreenRect min;
    ASSERT_TRUE(Eventually([&] {
      min = MainWidget("btn_min");
      return min.r > 0 && TopLevelAt(min.cx(), min.cy()) == main_;
    }));
    Click(min);
    EXPECT_TRUE(Eventually([&] { return Attributes(main_).map_state == IsUnmapped; }, 30s))
        << "no manager to keep an icon: hidden";
    ProgramRun second(case_.program(), {}, Environment(), case_.tree().Path("second.txt"));
    EXPECT_EQ(second.Exit(60s), 0) << second.Output();
    EXPECT_TRUE(Eventually([&] { return Attributes(main_).map_state == IsViewable; }, 30s)) << "back";
    Finish();
  }

  // The picker (a stand-in that records its arguments and stays up until told) is attached to
  // the main window and opens in the home folder; the main window waits for it.
  void FolderPickerKeptWithTheMainWindow() {
    const std::string args = case_.tree().Path("picker-args"), done = case_.tree().Path("picker-done");
    const std::string standin = case_.tree().Write(
        "bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".part' && mv '" + args + ".part' '" + args +
                          "'\nwhile [ ! -e '" + done + "' ]; do sleep 0.1; done\nexit 1\n");
    ::chmod(standin.c_str(), 0755);
    Start();
    Click(MainWidget("nav_large"));
    ScreenRect add;
    ASSERT_TRUE(Eventually([&] { return (add = MainWidget("start_add_folder")).r > 0; }, 30s));
    Click(add);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(args); }, 30s)) << program_->Output();
    const std::string given = TempTree::Read(args);
    EXPECT_NE(given.find("\n--attach=" + Num(static_cast<long>(main_)) + "\n"), std::string::npos) << given;
    EXPECT_NE(given.find("\n--filename=" + case_.Folder("home") + "/\n"), std::string::npos) << given;
    EXPECT_TRUE(Eventually([&] { return MainWidget("btn_close").r == 0; })) << "the main window waits for it";
    case_.tree().Write("picker-done", "");
    EXPECT_TRUE(Eventually([&] { return MainWidget("btn_close").r > 0; }, 30s)) << "and takes input again";
    Finish();
  }

  // The system's picker (zenity) over the main window: transient for it, so that a click on the
  // main window leaves the picker on top.
  void RealPickerStaysOverTheMainWindow() {
    // The real zenity, given a locale this machine's C library has (only C.UTF-8 may be
    // generated here): under one it lacks, GLib refuses a title that is not ASCII.
    const std::string shim =
        case_.tree().Write("bin/zenity", "#!/bin/sh\nLC_ALL=C.UTF-8 exec /usr/bin/zenity \"$@\"\n");
    ::chmod(shim.c_str(), 0755);
    Start({{"LANG", GetParam().lang}});
    Click(MainWidget("nav_large"));
    ScreenRect add;
    ASSERT_TRUE(Eventually([&] { return (add = MainWidget("start_add_folder")).r > 0; }, 30s));
    Click(add);
    ::Window picker = 0;
    ASSERT_TRUE(Eventually(
        [&] {
          std::istringstream in(Capture("xdotool search --onlyvisible --class zenity 2>/dev/null"));
          in >> picker;
          return picker != 0;
        },
        60s))
        << program_->Output();
    ::Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(dpy_, picker, &owner));
    EXPECT_EQ(owner, main_);
    const ScreenRect nav = MainWidget("nav_junk");
    Click(nav);
    ASSERT_TRUE(ManagerCaughtUp()) << "the manager answers a frame-extents request";
    EXPECT_EQ(TopmostViewable(), TopLevelOf(picker)) << "a click on the main window leaves the picker on top";
    Screenshot(std::string("program_folder_picker_") + std::string(GetParam().lang).substr(0, 2) + ".png");
    AskToClose(picker);  // zenity's cancel
    EXPECT_TRUE(Eventually([&] { return MainWidget("btn_close").r > 0; }, 30s)) << "cancelled";
    Finish();
  }

  ProgramCase case_;
  std::string bin_;
  std::unique_ptr<ProgramRun> program_;
  ::Window main_ = 0;
  pid_t manager_ = -1;
};

TEST_P(UnderOpenbox, Case) { (this->*GetParam().steps)(); }

INSTANTIATE_TEST_SUITE_P(
    Program, UnderOpenbox,
    ::testing::Values(WmCase{"DialogKeysAfterAltTab_ManagerFirst", false, &UnderOpenbox::DialogKeysAfterAltTab},
                      WmCase{"DialogKeysAfterAltTab_ManagerLate", true, &UnderOpenbox::DialogKeysAfterAltTab},
                      WmCase{"Minimise_ManagerFirst", false, &UnderOpenbox::MinimiseWithTheManagerOfTheMoment},
                      WmCase{"Minimise_ManagerLate", true, &UnderOpenbox::MinimiseWithTheManagerOfTheMoment},
                      WmCase{"FolderPicker_ManagerFirst", false, &UnderOpenbox::FolderPickerKeptWithTheMainWindow},
                      WmCase{"FolderPicker_ManagerLate", true, &UnderOpenbox::FolderPickerKeptWithTheMainWindow},
                      WmCase{"SystemPicker_en", false, &UnderOpenbox::RealPickerStaysOverTheMainWindow, "en_US.UTF-8"},
                      WmCase{"SystemPicker_de", false, &UnderOpenbox::RealPickerStaysOverTheMainWindow, "de_DE.UTF-8"}),
    [](const ::testing::TestParamInfo<WmCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sarnovel::shell::testing
