/*
 * Exercises the tray, message box, folder picker, browser and clipboard calls through two kinds of
 * desktop. A HeadlessDesktop records the calls and answers as scripted, so those tests make a call
 * and then compare the record. The tests on FakeProgramsTest start real processes instead: they
 * put shell scripts named zenity or xdg-open first in PATH and check the arguments received and
 * how exit codes map to results. The installed desktop, the environment and the folder inputs are
 * state of the whole process, so helpers and tests put back what they replace.
 */
#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/win_error.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/clipboard.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/input_state.h"
#include "platform/win/notify_icon.h"
#include "platform/win/registered_message.h"
#include "platform/win/shell.h"
#include "platform/win/system_desktop.h"
#include "platform/win/test_window.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

using testing::PumpPending;
using testing::TestWindow;

// A click on an icon arrives at the icon's window as this message, which lets the click test pick
// those entries out of the window's log.
constexpr UINT kTrayCallback = 0x472;

// Builds the record the tray tests start from. The window and the id 100 together name the icon,
// so two records from here for one window mean the same icon.
NOTIFYICONDATAW TrayRecord(HWND hwnd, std::u16string_view tip) {
  NOTIFYICONDATAW data;
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = 100;
  // The three flags are 1, 2 and 4, which is the 7 the first test expects in uFlags.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallback;
  // Not a real icon: the tests compare the handle as a value.
  data.hIcon = reinterpret_cast<HICON>(0x1234);
  SetNotifyIconTip(&data, tip);
  return data;
}

// Makes five calls, of which the second and the fifth are refused. Refused calls are recorded too,
// so the successful ones sit at indices 0, 2 and 3.
TEST(TrayTest, TheRecorderSeesAddModifyAndDeleteOfTheWholeRecord) {
  HeadlessDesktop desktop;
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);
  NOTIFYICONDATAW data = TrayRecord(hidden.hwnd(), u"");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "the same icon twice";
  data.hIcon = reinterpret_cast<HICON>(0x5678);
  SetNotifyIconTip(&data, u"扫描中");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
  // The icon is looked up by window and id, and its handle must be the one from the modify, not
  // the one from the add.
  EXPECT_EQ(desktop.TrayIcons().at({hidden.hwnd(), 100}).hIcon, reinterpret_cast<HICON>(0x5678));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "a deleted icon cannot change";

  const auto calls = desktop.TrayCalls();
  ASSERT_EQ(calls.size(), 5u);
  const NOTIFYICONDATAW& add = calls[0].data;
  EXPECT_EQ(calls[0].message, NIM_ADD);
  // TrayRecord sets cbSize with sizeof, so this pins the layout of the structure at 976 bytes.
  EXPECT_EQ(add.cbSize, 976u);
  EXPECT_EQ(add.hWnd, hidden.hwnd());
  EXPECT_EQ(add.uID, 100u);
  EXPECT_EQ(add.uFlags, 7u);
  EXPECT_EQ(add.uCallbackMessage, kTrayCallback);
  // The test has since written another tip into the same variable, so an empty tip here shows that
  // the recorder copied the record at the time of the call.
  EXPECT_EQ(std::u16string(add.szTip), u"");
  EXPECT_EQ(calls[2].message, NIM_MODIFY);
  EXPECT_EQ(std::u16string(calls[2].data.szTip), u"扫描中");
  EXPECT_EQ(calls[3].message, NIM_DELETE);
  EXPECT_TRUE(desktop.TrayIcons().empty());
}

// szTip has 128 units and the last one is for the terminator, which leaves 127 for text.
TEST(TrayTest, TipsAreCutAt127UnitsWithoutSplittingAPair) {
  HeadlessDesktop desktop;
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);
  const std::u16string plain(200, u'x');
  std::u16string paired(126, u'y');
  // The y's fill units 0 to 125, so the emoji's two halves would be units 126 and 127. Cutting at
  // 127 would keep a lone first half, so the pair goes entirely and 126 units stay.
  paired += u"\U0001F600 tail";  // the pair would straddle the cut
  struct Case {
    const char* name;
    std::u16string tip;
    std::u16string expected;
  } cases[] = {
      {"200 plain units", plain, plain.substr(0, 127)},
      {"a pair at the cut", paired, paired.substr(0, 126)},
      {"exactly 127", plain.substr(0, 127), plain.substr(0, 127)},
      {"short", u"Brevalo", u"Brevalo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NOTIFYICONDATAW data = TrayRecord(hidden.hwnd(), c.tip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_EQ(std::u16string(desktop.TrayCalls().back().data.szTip), c.expected);
    // The next case adds the same window and id, which would be refused as a duplicate if this
    // icon stayed.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  }
  // A caller that fills all 128 units without a terminator gets the same cut.
  NOTIFYICONDATAW raw = TrayRecord(hidden.hwnd(), u"");
  // Bypasses SetNotifyIconTip and overwrites the terminator as well, so the cut has to be made
  // when the record is taken in.
  std::fill(std::begin(raw.szTip), std::end(raw.szTip), u'z');
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &raw));
  EXPECT_EQ(std::u16string(desktop.TrayCalls().back().data.szTip), std::u16string(127, u'z'));
}

TEST(TrayTest, BadRecordsAndAMissingHostFailTheAdd) {
  HeadlessDesktop desktop;
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);
  NOTIFYICONDATAW data = TrayRecord(hidden.hwnd(), u"");
  // Differs from the 976 of sizeof, so the size alone is what makes this record invalid.
  data.cbSize = 956;
  // Cleared first, so the code read below must have been set by the refused add.
  SetLastError(0);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
  data.cbSize = 976;
  // The size is valid again here, so it is the unknown message 7 that is refused.
  EXPECT_FALSE(Shell_NotifyIconW(7, &data));

  // The record is valid by now, which leaves the missing host as the reason for the failure.
  desktop.SetTrayHostPresent(false);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_TRUE(desktop.TrayIcons().empty());
}

// No desktop is constructed here, and the record is the one that succeeds elsewhere, so the add
// fails for want of a host.
TEST(TrayTest, WithoutAnInstalledDesktopThereIsNoTrayHost) {
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);
  NOTIFYICONDATAW data = TrayRecord(hidden.hwnd(), u"");
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
}

// The broadcast goes to top-level windows, so main_window gets it and the message-only window does
// not. The icon's clicks take the other route, to the window named in the record.
TEST(TrayTest, AHostAppearingBroadcastsTaskbarCreatedAndClicksReachTheCallbackWindow) {
  ResetInputStateForTesting();
  HeadlessDesktop desktop;
  const UINT taskbar_created = RegisterWindowMessageW(u"TaskbarCreated");
  TestWindow main_window(WS_POPUP);
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);

  // Four calls contain one change from absent to present, and that change must give exactly one
  // broadcast. Repeating a state must add nothing.
  desktop.SetTrayHostPresent(false);
  desktop.SetTrayHostPresent(false);
  desktop.SetTrayHostPresent(true);
  desktop.SetTrayHostPresent(true);  // already there: nothing new
  // Pending messages are dispatched before the counts, so that the windows' logs are up to date.
  PumpPending();
  EXPECT_EQ(main_window.Count(taskbar_created), 1);
  EXPECT_EQ(hidden.Count(taskbar_created), 0);

  NOTIFYICONDATAW data = TrayRecord(hidden.hwnd(), u"");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  ASSERT_TRUE(desktop.Click(hidden.hwnd(), 100, WM_LBUTTONDOWN));
  ASSERT_TRUE(desktop.Click(hidden.hwnd(), 100, WM_RBUTTONDOWN));
  // No icon 101 was added for this window, so the click is refused and must leave no third entry
  // in the list below.
  EXPECT_FALSE(desktop.Click(hidden.hwnd(), 101, WM_RBUTTONDOWN));
  PumpPending();
  std::vector<std::pair<WPARAM, LPARAM>> clicks;
  for (const auto& m : hidden.Log()) {
    if (m.msg == kTrayCallback) clicks.emplace_back(m.wparam, m.lparam);
  }
  // wparam carries the icon's id and lparam the mouse message: 0x201 is the left button going
  // down, 0x204 the right, in the order of the clicks.
  EXPECT_EQ(clicks, (std::vector<std::pair<WPARAM, LPARAM>>{{100, 0x201}, {100, 0x204}}));
}

// One answer is scripted for two boxes: the first uses it up and the second gets IDOK. The inner
// scope ends the desktop's life before the last check.
TEST(MessageBoxRoutingTest, TheRecorderAnswersAsScriptedElseOkAndStepsAsideWhenGone) {
  {
    HeadlessDesktop desktop;
    desktop.ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"删除这些文件?", u"Brevalo", MB_YESNO | MB_ICONWARNING), IDNO);
    // The owner is a made-up handle that is checked only in the record; the null caption is
    // recorded as an empty one.
    EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x40), u"second", nullptr, MB_OKCANCEL), IDOK);
    const auto boxes = desktop.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"删除这些文件?");
    EXPECT_EQ(boxes[0].caption, u"Brevalo");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(boxes[1].owner, reinterpret_cast<HWND>(0x40));
    EXPECT_EQ(boxes[1].caption, u"");
  }
  // The setter returns the handler it replaces, so a false result means the desktop took its own
  // away when it was destroyed.
  EXPECT_FALSE(SetMessageBoxHandler(nullptr)) << "no handler is left behind";
}

// Fake programs first in PATH; restores PATH when it dies.
class FakeProgramsTest : public ::testing::Test {
 protected:
  // Puts bin_ in front of the old PATH, so a script written there is found before an installed
  // program of the same name, while the scripts can still use the system's tools.
  void SetUp() override {
    ResetInputStateForTesting();
    const char* path = std::getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    saved_path_ = path != nullptr ? path : "";
    bin_ = tree_.Folder("bin");
    ::setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1);
    // The sink captures this fixture, so it must be removed before the fixture is destroyed.
    SetDebugOutputSinkForTesting([this](std::u16string_view line) { log_.emplace_back(line); });
  }
  // Runs even when a test body stops at a failed ASSERT, so neither the sink nor the changed PATH
  // reaches the next test.
  void TearDown() override {
    SetDebugOutputSinkForTesting(nullptr);
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  // Writes an executable script into bin_. The interpreter is named by its full path, so the
  // script still starts when a test narrows PATH to bin_, but its body can then rely only on shell
  // builtins such as echo, kill and exit.
  void Program(const std::string& name, const std::string& body) {
    const std::string path = tree_.Write("bin/" + name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  // Waits (generously) for a program started in the background to write `file`.
  TempTree tree_;
  std::string bin_;
  std::string saved_path_;
  // Debug output lines captured by the sink; the browser test counts its refusals here.
  std::vector<std::u16string> log_;
};

// The system desktop with a fallback dialog that answers as scripted.
class FallbackDesktop : public SystemDesktop {
 public:
  FallbackDesktop() : previous_(SetDesktopServices(this)) {}
  ~FallbackDesktop() override { SetDesktopServices(previous_); }
  int fallbacks = 0;
  std::u16string fallback_title;
  // Starts at a value that is not a reason for falling back, so a check for a reason cannot pass
  // unless the fallback ran.
  FolderPick fallback_why = FolderPick::kChosen;
  std::u16string answer = u"/picked/by/the/kit";

 protected:
  // Reports a choice whatever the reason was, and writes through path without a check, so the
  // caller must pass a valid string. The title is a view and is copied because the tests read it
  // after the call.
  FolderPick FallbackPickFolder(HWND, std::u16string_view title, std::u16string* path, FolderPick why) override {
    ++fallbacks;
    fallback_title = title;
    fallback_why = why;
    *path = answer;
    return FolderPick::kChosen;
  }

 private:
  // Not owned; kept to be put back by the destructor.
  DesktopServices* previous_;
};

// Returns the chosen path, or "<cancel>".
std::u16string Browse(HWND owner, const char16_t* title, std::u16string* display_name = nullptr) {
  char16_t name[MAX_PATH] = {};
  BROWSEINFOW info;
  info.hwndOwner = owner;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  info.pszDisplayName = name;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (item == nullptr) return u"<cancel>";
  // Left uninitialised, and read only when the conversion reports success.
  char16_t path[MAX_PATH];
  std::u16string out = SHGetPathFromIDListW(item, path) ? std::u16string(path) : u"<no path>";
  // The item belongs to the caller, and it has to be converted before it is freed.
  CoTaskMemFree(item);
  if (display_name != nullptr) *display_name = name;
  return out;
}

// A display that knows one top-level window.
class OneWindowDisplay : public DisplayDesktop {
 public:
  // top_ is declared before previous_ and so is set first; WindowIdOf has its value by the time
  // the object is installed.
  explicit OneWindowDisplay(HWND top) : top_(top), previous_(SetDisplayDesktop(this)) {}
  ~OneWindowDisplay() override { SetDisplayDesktop(previous_); }
  void ClipboardChanged(const std::optional<std::u16string>&) override {}
  bool Tray(DWORD, const NOTIFYICONDATAW&) override { return false; }
  // The id is 44040199 in decimal, the form in which it appears after --attach= in the picker's
  // arguments.
  unsigned long WindowIdOf(HWND hwnd) const override { return hwnd == top_ ? 0x2A00007 : 0; }
  void KeepWithWindow(int pid, HWND owner) override { kept.emplace_back(pid, owner); }
  std::vector<std::pair<int, HWND>> kept;

 private:
  HWND top_;
  DisplayDesktop* previous_;
};

// Walks one script through its outcomes. Exit 0 returns the printed folder and exit 1 is a cancel;
// another exit code or a missing program goes to FallbackDesktop, whose counter must rise just in
// those last two cases.
TEST_F(FakeProgramsTest, TheFolderPickerRunsZenityAndFallsBackOnlyWhenItCannotAnswer) {
  FallbackDesktop desktop;
  const std::string args = tree_.Path("zenity-args");
  // Writes its arguments one per line to a file, prints ZENITY_ANSWER and exits with ZENITY_EXIT.
  // Both are read from the environment, so later steps change the outcome without rewriting the
  // script.
  Program("zenity", "printf '%s\\n' \"$@\" > '" + args + "'\nprintf '%s\\n' \"$ZENITY_ANSWER\"\nexit $ZENITY_EXIT\n");
  TestWindow owner(WS_POPUP | WS_VISIBLE);
  TestWindow inside(WS_CHILD | WS_VISIBLE, 0, owner.hwnd());
  // The folder inputs are shared by the process, so they are saved here and put back once the
  // start folder has been checked.
  const std::optional<FolderInputs> saved_folders = FolderInputsForTesting();
  FolderInputs folders;
  folders.home = "/home/user";
  SetFolderInputsForTesting(folders);

  ::setenv("ZENITY_ANSWER", "/home/user/下载 folder", 1);
  ::setenv("ZENITY_EXIT", "0", 1);
  std::u16string display;
  EXPECT_EQ(Browse(owner.hwnd(), u"选择要扫描的文件夹", &display), u"/home/user/下载 folder");
  EXPECT_EQ(display, u"下载 folder");
  EXPECT_EQ(TempTree::Read(args), "--file-selection\n--directory\n--title=选择要扫描的文件夹\n--filename=/home/user/\n")
      << "no display: nothing to attach to";
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd())) << "the owner is enabled again";
  // One WM_ENABLE for disabling the owner while the picker runs and one for enabling it again.
  EXPECT_EQ(owner.Count(WM_ENABLE), 2);
  {
    // Kept with the owner's window (a child's top-level one), starting in the home folder.
    OneWindowDisplay screen(owner.hwnd());
    // The second round passes the child, yet expects the same --attach id and the same owner in
    // the log: a child has to be resolved to its top-level window first.
    for (HWND from : {owner.hwnd(), inside.hwnd()}) {
      // The same screen serves both rounds, so the first round's two entries must go before the
      // size is checked again.
      screen.kept.clear();
      EXPECT_EQ(Browse(from, u"t"), u"/home/user/下载 folder");
      EXPECT_EQ(TempTree::Read(args), "--file-selection\n--directory\n--title=t\n--filename=/home/user/\n--attach=" +
                                          std::to_string(0x2A00007) + "\n");
      // zenity's windows are kept with the owner's while it runs, and no longer.
      ASSERT_EQ(screen.kept.size(), 2u);
      // The first entry ties a real process id to the owner; the pair of 0 and null after it ends
      // the tie.
      EXPECT_GT(screen.kept[0].first, 0);
      EXPECT_EQ(screen.kept[0].second, owner.hwnd());
      EXPECT_EQ(screen.kept[1], std::make_pair(0, HWND{nullptr}));
    }
    // A home of "/" already ends in a slash, so the start folder must be "/" and not "//".
    folders.home = "/";
    SetFolderInputsForTesting(folders);
    EXPECT_EQ(Browse(nullptr, u"t"), u"/home/user/下载 folder");
    EXPECT_EQ(TempTree::Read(args), "--file-selection\n--directory\n--title=t\n--filename=/\n") << "no owner";
  }
  SetFolderInputsForTesting(saved_folders);

  ::setenv("ZENITY_EXIT", "1", 1);
  // The script still prints the folder from before, so the cancel is decided by the exit code and
  // not by missing output.
  EXPECT_EQ(Browse(owner.hwnd(), u"t"), u"<cancel>");
  EXPECT_EQ(desktop.fallbacks, 0) << "exit 1 is the user's cancel";

  ::setenv("ZENITY_EXIT", "2", 1);
  // Here too a folder is printed, but with exit 2 it is ignored and the fallback's answer is
  // returned.
  EXPECT_EQ(Browse(owner.hwnd(), u"title two"), u"/picked/by/the/kit");
  EXPECT_EQ(desktop.fallbacks, 1);
  EXPECT_EQ(desktop.fallback_title, u"title two");
  EXPECT_EQ(desktop.fallback_why, FolderPick::kPickerFailed);

  ::unlink((bin_ + "/zenity").c_str());
  ::setenv("PATH", bin_.c_str(), 1);
  // The script is deleted and PATH names bin_ alone, so an installed zenity cannot be found
  // either, and the reason changes to kNoPicker.
  EXPECT_EQ(Browse(nullptr, u"title three"), u"/picked/by/the/kit");
  EXPECT_EQ(desktop.fallbacks, 2);
  EXPECT_EQ(desktop.fallback_why, FolderPick::kNoPicker);

  // MAX_PATH is 260, so this path has 261 units and cannot fit a buffer of 260 that also holds the
  // terminator.
  desktop.answer = u"/" + std::u16string(MAX_PATH, u'a');
  EXPECT_EQ(Browse(nullptr, u"t"), u"<no path>") << "a path longer than the buffer is not cut";
  ::unsetenv("ZENITY_ANSWER");
  ::unsetenv("ZENITY_EXIT");
}

// How many descriptors this process has open.
size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
  }
  return count;
}

// zenity reads its title in its locale's codeset and, under one that is not UTF-8, refuses a
// non-ASCII one (exit 255): so does the stand-in, for the start folder too. Under LANG=C, or a UTF-8
// LANG whose locale is not installed, the picker starts under C.UTF-8 with the rest of the
// environment as it was; under a UTF-8 locale, with the environment unchanged.
TEST_F(FakeProgramsTest, ThePickerGetsAUtf8LocaleWhateverTheSessionsLocale) {
  const std::string record = tree_.Path("zenity-record");
  // The record is written before the codeset check, so the environment and arguments can be read
  // even from a refused run. ${LC_ALL-unset} tells an unset variable from an empty one, and grep
  // runs under LC_ALL=C so that it looks at bytes and matches those outside printable ASCII.
  Program("zenity",
          "charmap=$(locale charmap 2>/dev/null)\n"
          "{ echo \"charmap=$charmap LC_ALL=${LC_ALL-unset} LANG=${LANG-unset} mark=$BREVALO_PICKER_MARK\"\n"
          "  printf '%s\\n' \"$@\"; } > '" +
              record +
              "'\n"
              "if [ \"$charmap\" != UTF-8 ] && printf '%s' \"$*\" | LC_ALL=C grep -q -a '[^ -~]'; then\n"
              "  echo 'Invalid byte sequence in conversion input' >&2; exit 255\n"
              "fi\n"
              "echo /srv/picked\n");
  const std::optional<FolderInputs> saved_folders = FolderInputsForTesting();
  // A home folder with non-ASCII letters puts --filename through the same check as the title.
  const std::string home = tree_.Folder("Björn ビョルン");
  FolderInputs folders;
  folders.home = home;
  SetFolderInputsForTesting(folders);
  const char* saved_lang = std::getenv("LANG");
  const std::string lang = saved_lang != nullptr ? saved_lang : "";
  // LC_ALL outranks LANG, so it is saved and then unset; otherwise the LANG values of the cases
  // would have no effect.
  const char* saved_all = std::getenv("LC_ALL");
  const std::string all = saved_all != nullptr ? saved_all : "";
  ::unsetenv("LC_ALL");
  ::setenv("BREVALO_PICKER_MARK", "kept", 1);
  // Whether this locale exists depends on the machine. The result selects which environment the
  // German case expects: unchanged if installed, LC_ALL=C.UTF-8 if not.
  const bool german_installed = [] {
    const locale_t locale = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) ::freelocale(locale);
    return locale != static_cast<locale_t>(0);
  }();
  const struct {
    const char* lang;
    std::u16string title;
    std::string environment;  // the stand-in's first line
  } cases[] = {
      {"C", u"Ordner auswählen", "charmap=UTF-8 LC_ALL=C.UTF-8 LANG=C mark=kept"},
      {"C", u"スキャンするフォルダーを選択", "charmap=UTF-8 LC_ALL=C.UTF-8 LANG=C mark=kept"},
      {"de_DE.UTF-8", u"Ordner auswählen",
       german_installed ? "charmap=UTF-8 LC_ALL=unset LANG=de_DE.UTF-8 mark=kept"
                        : "charmap=UTF-8 LC_ALL=C.UTF-8 LANG=de_DE.UTF-8 mark=kept"},
      {"C.UTF-8", u"Ordner auswählen", "charmap=UTF-8 LC_ALL=unset LANG=C.UTF-8 mark=kept"},
  };
  // Taken after the setup and compared after four picks, so a descriptor left open by a pick shows
  // up as a higher count.
  const size_t open_before = OpenDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + Utf16ToUtf8Lossless(c.title));
    ::setenv("LANG", c.lang, 1);
    std::u16string path;
    EXPECT_EQ(RunZenityFolderPicker(nullptr, c.title, &path), FolderPick::kChosen);
    EXPECT_EQ(path, u"/srv/picked");
    // The comparison covers the whole record, so an extra or reordered argument fails too. With a
    // null owner there is no --attach.
    EXPECT_EQ(TempTree::Read(record), c.environment + "\n--file-selection\n--directory\n--title=" +
                                          Utf16ToUtf8Lossless(c.title) + "\n--filename=" + home + "/\n");
  }
  EXPECT_EQ(OpenDescriptors(), open_before) << "a pick keeps no descriptor of its picker";
  ::unsetenv("BREVALO_PICKER_MARK");
  if (saved_lang != nullptr) {
    ::setenv("LANG", lang.c_str(), 1);
  } else {
    ::unsetenv("LANG");
  }
  // Nothing to do in the other case, since LC_ALL was unset above.
  if (saved_all != nullptr) ::setenv("LC_ALL", all.c_str(), 1);
  SetFolderInputsForTesting(saved_folders);
}

// Without a fallback the caller learns why no folder came, each reason apart from the user's
// cancel and from the others: zenity missing, not started for want of descriptors, or failed.
TEST_F(FakeProgramsTest, WithoutAFallbackTheCallerLearnsWhyNoPickerAnswered) {
  // The script creates this file as its first step, so its existence tells whether a picker was
  // started at all, even one that was killed.
  const std::string pids = tree_.Path("zenity-pids");
  const struct {
    const char* name;
    const char* zenity;  // its script; null: none on PATH
    int free;            // descriptors left under a limit of 64; negative: no limit set
    FolderPick answer;
    uint32_t error;  // SHBrowseForFolderW's last error
    bool started;
  } cases[] = {
      {"the user's cancel", "exit 1", -1, FolderPick::kCancelled, kErrorCancelled, true},
      {"not installed", nullptr, -1, FolderPick::kNoPicker, kErrorFileNotFound, false},
      {"no descriptor left", "exit 0", 0, FolderPick::kNoDescriptors, kErrorTooManyOpenFiles, false},
      {"an error exit", "echo /tmp\nexit 5", -1, FolderPick::kPickerFailed, kErrorGenFailure, true},
      {"killed", "kill -9 $$", -1, FolderPick::kPickerFailed, kErrorGenFailure, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((bin_ + "/zenity").c_str());
    ::unlink(pids.c_str());
    if (c.zenity != nullptr) Program("zenity", "echo $$ >> '" + pids + "'\n" + c.zenity + "\n");
    ::setenv("PATH", bin_.c_str(), 1);
    // Returns its findings as one string, so the same lambda can be called directly or handed to
    // ReportUnderOpenFileLimit. On the expected path it holds two numbers; an unexpected folder or
    // path adds words and makes the comparison fail.
    const auto pick = [] {
      SystemDesktop system;
      std::u16string path;
      const FolderPick answer = system.PickFolder(nullptr, u"t", &path);
      // Clears what PickFolder may have left, so the code reported below belongs to
      // SHBrowseForFolderW.
      SetLastError(kErrorSuccess);
      BROWSEINFOW info;
      info.lpszTitle = u"t";
      const bool none = SHBrowseForFolderW(&info) == nullptr;
      return std::to_string(int(answer)) + " " + std::to_string(GetLastError()) + (none ? "" : " and a folder") +
             (path.empty() ? "" : " at " + Utf16ToUtf8Lossless(path));
    };
    const std::string expected = std::to_string(int(c.answer)) + " " + std::to_string(c.error);
    // A negative free runs the pick under the normal limit; the row with 0 runs it with a limit of
    // 64 and no descriptor to spare.
    EXPECT_EQ(c.free < 0 ? pick() : testing::ReportUnderOpenFileLimit(64, c.free, pick), expected);
    EXPECT_EQ(::access(pids.c_str(), F_OK) == 0, c.started);
  }
}

TEST_F(FakeProgramsTest, OnlyWebAddressesReachTheBrowserAsOneArgument) {
  const std::string out = tree_.Path("xdg-open-args");
  // Appends the number of arguments and the first one, so "1|" at the start of a line proves that
  // the address arrived unsplit.
  Program("xdg-open", "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + out + "'\n");
  // The rows cover other schemes, a local program, an address passed as a parameter, an empty
  // file, a verb other than open, and a scheme that merely begins with http.
  struct Refused {
    const char16_t* verb;
    const char16_t* file;
    const char16_t* params;
  } refused[] = {
      {u"open", u"file:///etc/passwd", nullptr},
      {u"open", u"/usr/bin/xterm", nullptr},
      {u"open", u"javascript:alert(1)", nullptr},
      {u"open", u"iexplore.exe", u"https://example.org/"},
      {u"open", u"", nullptr},
      {u"runas", u"https://example.org/", nullptr},
      {u"open", u"httpx://example.org/", nullptr},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(std::string(Utf16ToUtf8Lossless(r.file)));
    // ShellExecuteW reports success with a value above 32, so 32 or less is a refusal.
    EXPECT_LE(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, r.verb, r.file, r.params, nullptr, 1)), 32);
  }
  EXPECT_GE(log_.size(), 5u) << "refusals are logged";

  // A shell would split this at the space and run the part in $( ), so receiving it whole shows
  // that no shell sees the address.
  const std::u16string quoted = u"https://example.org/a b\"c'd;$(id)";
  // The schemes differ in case: matching must ignore case, while the address is passed on exactly
  // as given.
  for (const std::u16string& address :
       {std::u16string(u"https://example.org/x?q=1&r=2"), std::u16string(u"HTTPS://EXAMPLE.ORG/Y"), quoted,
        std::u16string(u"Http://example.org/plain")}) {
    EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, 1)), 32);
  }
  // Each start appends one line; their order depends on scheduling, so wait for all four.
  std::string got;
  // Checks at once, then every 10 ms, for about 20 seconds at the longest; it stops as soon as
  // four lines are there.
  for (int i = 0; i < 2000 && std::count(got.begin(), got.end(), '\n') < 4; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = TempTree::Read(out);
  }
  for (const char* line : {"1|https://example.org/x?q=1&r=2\n", "1|HTTPS://EXAMPLE.ORG/Y\n",
                           "1|https://example.org/a b\"c'd;$(id)\n", "1|Http://example.org/plain\n"}) {
    EXPECT_NE(got.find(line), std::string::npos) << line;
  }
  // Gives a program started by mistake a moment to write its line before the size is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Compares sizes because the order of the lines varies; one extra line would make the file
  // longer.
  EXPECT_EQ(TempTree::Read(out).size(),
            std::string("1|https://example.org/x?q=1&r=2\n1|HTTPS://EXAMPLE.ORG/Y\n"
                        "1|https://example.org/a b\"c'd;$(id)\n1|Http://example.org/plain\n")
                .size())
      << "nothing refused was started";

  ::setenv("PATH", tree_.Path("nowhere").c_str(), 1);
  // With no xdg-open on PATH the result is "file not found". The null verb gets as far as that
  // lookup, so it is accepted like open.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, nullptr, u"https://example.org/", nullptr, nullptr, 1)),
            SE_ERR_FNF);
}

// Scripted folders are used up in order: a path, then nullopt as a scripted cancel, then nothing
// left, which is a cancel too. Titles are recorded for the cancelled calls as well.
TEST(ShellRecorderTest, AddressesAndFoldersGoThroughTheInstalledDesktop) {
  HeadlessDesktop desktop;
  EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"OPEN", u"https://a.example/", nullptr, nullptr, 1)),
            32);
  EXPECT_EQ(desktop.OpenedAddresses(), std::vector<std::string>{"https://a.example/"});
  desktop.ScriptFolder(u"/srv/data");
  desktop.ScriptFolder(std::nullopt);
  EXPECT_EQ(Browse(nullptr, u"one"), u"/srv/data");
  EXPECT_EQ(Browse(nullptr, u"two"), u"<cancel>");
  EXPECT_EQ(Browse(nullptr, u"three"), u"<cancel>") << "unscripted: a cancel at once";
  EXPECT_EQ(desktop.FolderTitles(), (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

// Puts `text` on the clipboard the way the program does.
bool CopyText(std::u16string_view text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // Room for the text and a terminator: an empty text still makes a block of 2 bytes, which is
  // what keeps it apart from no text.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  // GMEM_MOVEABLE memory does not start out zeroed, so this fill supplies the terminator.
  std::fill_n(units, text.size() + 1, u'\0');
  std::copy(text.begin(), text.end(), units);
  GlobalUnlock(block);
  const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!set) GlobalFree(block);
  CloseClipboard();
  return set;
}

// Returns nullopt when the clipboard cannot be opened or has no Unicode text, and an empty string
// when it holds an empty text. The block stays the clipboard's, so it is copied while locked and
// not freed.
std::optional<std::u16string> PasteText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> out;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    out = std::u16string(static_cast<const char16_t*>(GlobalLock(block)));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return out;
}

TEST(ClipboardTest, UnicodeTextRoundTripsAndAnEmptyTextStaysAnEmptyText) {
  HeadlessDesktop desktop;
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(CopyText(u"C:\\路径 \U0001F600"));
  EXPECT_EQ(desktop.ClipboardText(), u"C:\\路径 \U0001F600");
  EXPECT_EQ(PasteText(), u"C:\\路径 \U0001F600");

  ASSERT_TRUE(CopyText(u""));
  EXPECT_EQ(desktop.ClipboardText(), std::optional<std::u16string>(u""));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(PasteText(), std::optional<std::u16string>(u""));

  // Emptying removes the format itself, unlike the empty text copied just above, which left the
  // format available.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

// Three refused calls leave the block with the caller, which is why the test can free it itself at
// the end.
TEST(ClipboardTest, MisuseLeavesTheBlockWithTheCallerAndTheClipboardWithItsOpener) {
  HeadlessDesktop desktop;
  // GHND zeroes the 8 bytes, so the block is a well-formed empty text and the refusals are not
  // about its content.
  HGLOBAL block = GlobalAlloc(GHND, 8);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr) << "only Unicode text";
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  // Starts as true, so the check below passes only if the thread ran and was refused. The join
  // makes the value safe to read here.
  bool other_opened = true;
  std::thread([&] { other_opened = OpenClipboard(nullptr) != FALSE; }).join();
  EXPECT_FALSE(other_opened);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  // GlobalFree returns null on success, so the handle was still valid and still the caller's.
  EXPECT_EQ(GlobalFree(block), nullptr);

  // A block without a terminator gives the text up to its end.
  HGLOBAL unterminated = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(char16_t));
  // Copies three units into 6 bytes and leaves out the terminator, so the reader has to stop at
  // the block's size.
  std::copy_n(u"abc", 3, static_cast<char16_t*>(GlobalLock(unterminated)));
  GlobalUnlock(unterminated);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, unterminated), nullptr);
  CloseClipboard();
  EXPECT_EQ(desktop.ClipboardText(), u"abc");
}

}  // namespace
}  // namespace sarnovel::platform
