/*
 * Drives the tray control against a headless desktop that records the tray calls, with a fake
 * clock and a fake environment. The fixture builds a host window, creates the control from markup
 * and runs the message loop; the tests then click the icon, queue keys for the menu or advance the
 * clock. Results are read from the recorded add, modify and delete calls, from the commands the
 * host collected, and from the probe's file. The menu runs its own loop, so its keys must be
 * queued before the message loop runs.
 */
#include "app/shell/tray_icon.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/foundation/testing/fake_environment.h"
#include "kit/control/icon_handle.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// The main window as the tray sees it: its map takes every WM_COMMAND and leaves the callback;
// its environment is the test's.
class TrayHost : public SHostWnd, public ITrayHostMap, public ITrayHostEnvironment {
 public:
  // Keeps a reference, so the environment must outlive the host.
  explicit TrayHost(const sarnovel::Environment& env) : env_(env) {}
  const sarnovel::Environment& TrayEnvironment() const override { return env_; }
  bool OnTrayHostMessage(UINT msg, WPARAM wparam, LPARAM, LRESULT& result) override {
    // With takes_commands off, the hidden window has to fall back to posting the command to the
    // host window.
    if (msg != pw::WM_COMMAND || !takes_commands) return false;
    // The low word of wparam is the command's id.
    commands.push_back(static_cast<int>(wparam & 0xFFFF));
    result = 0;
    return true;
  }
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_COMMAND) window_commands.push_back(static_cast<int>(wparam & 0xFFFF));
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
  bool takes_commands = true;
  std::vector<int> commands;
  std::vector<int> window_commands;  // WM_COMMAND that reached the window itself

 private:
  const sarnovel::Environment& env_;
};

// Something to push on the dialog stack, so that the registry reports an open dialog.
class NoRecall : public sarnovel::IDlgRecall {
 public:
  int Recall() override { return 100; }
  HWND GetHwnd() override { return nullptr; }
};

// Frames are told apart by width, as the tests load the logo at 16, 24 and 32; 0 means no bitmap.
int IconSide(HICON icon) {
  CAutoRefPtr<IBitmap> bitmap = BitmapFromIcon(icon);
  return bitmap ? bitmap->Width() : 0;
}

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() { app_.app().TplRegisterFactory<SShellNotifyIcon>(); }
  // The host goes first and the loop runs once more, so the WM_CLOSE posted by the tray's
  // destructor is handled while the desktop and the app still exist.
  ~TrayTest() override {
    host_.reset();
    kit::test::RunUntilIdle();
  }
  SShellNotifyIcon* Tray(const std::u16string& attrs = u"ico=\"ICON_LOGO:16\"") {
    // Replaces the host of an earlier call, and its tray with it, while desktop_ keeps the calls
    // recorded so far.
    host_ = std::make_unique<TrayHost>(env_);
    EXPECT_NE(host_->Create(nullptr, 0, 0, 200, 100), nullptr);
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    EXPECT_TRUE(
        host_->GetRoot()->CreateChildren(u"<root><shellnotifyicon name=\"tray_ui\" "
                                         u"menu=\"SMENUEX:menu_tray\" " +
                                         attrs + u"/></root>"));
    kit::test::RunUntilIdle();
    return dynamic_cast<SShellNotifyIcon*>(host_->FindChildByName(u"tray_ui"));
  }
  std::vector<pw::HeadlessDesktop::TrayCall> Calls(DWORD message) const {
    std::vector<pw::HeadlessDesktop::TrayCall> out;
    for (const auto& call : desktop_.TrayCalls()) {
      if (call.message == message) out.push_back(call);
    }
    return out;
  }
  // A right click whose menu then takes `downs` Down keys and Enter (none: Escape).
  void RightClickAndChoose(SShellNotifyIcon* tray, int downs) {
    const HWND hidden = tray->hidden_window();
    ASSERT_TRUE(desktop_.Click(hidden, kTrayIconId, pw::WM_RBUTTONDOWN));
    // The keys are queued behind the click and are there for the menu once it opens. One Down and
    // Enter picks the first item, two Downs the second.
    for (int i = 0; i < downs; ++i) pw::PostMessageW(hidden, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
    pw::PostMessageW(hidden, pw::WM_KEYDOWN, downs > 0 ? pw::VK_RETURN : pw::VK_ESCAPE, 0);
    kit::test::RunUntilIdle();
  }

  // Declared before host_, which refers to it, and so destroyed after it.
  sarnovel::testing::FakeEnvironment env_;
  testing::TestApp app_;
  pw::HeadlessDesktop desktop_;
  kit::test::FakeClockScope clock_;
  std::unique_ptr<TrayHost> host_;
};

TEST_F(TrayTest, AddsTheIconToTheTrayWhenCreated) {
  SShellNotifyIcon* tray = Tray(u"");
  ASSERT_NE(tray, nullptr);
  const auto adds = Calls(pw::NIM_ADD);
  ASSERT_EQ(adds.size(), 1u);
  const pw::NOTIFYICONDATAW& data = adds[0].data;
  // AddIcon sets cbSize to the size of the struct, which is 976 bytes with 64-bit pointers.
  EXPECT_EQ(data.cbSize, 976u);
  EXPECT_EQ(data.hWnd, tray->hidden_window());
  EXPECT_EQ(data.uID, 100u);
  // NIF_MESSAGE (1), NIF_ICON (2) and NIF_TIP (4) together.
  EXPECT_EQ(data.uFlags, 7u);
  EXPECT_EQ(data.uCallbackMessage, 0x472u);
  EXPECT_EQ(IconSide(data.hIcon), 16);  // no frames: "ICON_LOGO" at 16
  EXPECT_EQ(data.szTip[0], u'\0');
  EXPECT_EQ(desktop_.TrayIcons().size(), 1u);

  // Gone with the control.
  host_->GetRoot()->DestroyChild(tray);
  // Lets the hidden window handle its posted WM_CLOSE.
  kit::test::RunUntilIdle();
  EXPECT_EQ(Calls(pw::NIM_DELETE).size(), 1u);
  EXPECT_TRUE(desktop_.TrayIcons().empty());
}

TEST_F(TrayTest, LeftClickBringsTheHiddenHostForwardUnlessADialogIsOpen) {
  SShellNotifyIcon* tray = Tray();
  const HWND host = host_->GetHwnd();
  pw::ShowWindow(host, pw::SW_HIDE);

  NoRecall dialog;
  auto& registry = sarnovel::ParentWindowRegistry::Instance();
  registry.PushDialog(&dialog);
  ASSERT_TRUE(desktop_.Click(tray->hidden_window(), kTrayIconId, pw::WM_LBUTTONDOWN));
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsWindowVisible(host));
  // With the dialog open no menu appears, so the Down and Enter keys choose nothing.
  RightClickAndChoose(tray, 1);
  EXPECT_TRUE(host_->commands.empty());
  // The registry is shared and the dialog is a local, so it must be popped before the test ends.
  registry.PopDialog(&dialog, sarnovel::ParentWindowRegistry::kRemoveOnly);

  ASSERT_TRUE(desktop_.Click(tray->hidden_window(), kTrayIconId, pw::WM_LBUTTONDOWN));
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindowVisible(host));
}

TEST_F(TrayTest, RightClickOffersHideOrOpenThenExitAndTheChoiceReachesTheHost) {
  struct Case {
    bool visible;
    int downs;
    int chosen;
  } cases[] = {
      {true, 1, kTrayItemHide}, {true, 2, kTrayItemExit}, {false, 1, kTrayItemShow}, {false, 2, kTrayItemExit}};
  // The first item depends on whether the host is visible, and exit follows it. Each pass builds a
  // new host, so its command list starts empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.visible) + " " + std::to_string(c.downs));
    SShellNotifyIcon* tray = Tray();
    pw::ShowWindow(host_->GetHwnd(), c.visible ? pw::SW_SHOW : pw::SW_HIDE);
    RightClickAndChoose(tray, c.downs);
    EXPECT_EQ(host_->commands, std::vector<int>{c.chosen});
  }
}

TEST_F(TrayTest, WithoutAHostMapTheChoiceIsTheHostWindowsCommandOnce) {
  // Without the map, the hidden window posts WM_COMMAND to the host, which sees it in
  // window_commands; with the map, the command stops there. Comparing whole vectors also catches a
  // command delivered twice.
  for (const bool map : {false, true}) {
    SCOPED_TRACE(map);
    SShellNotifyIcon* tray = Tray();
    host_->takes_commands = map;
    RightClickAndChoose(tray, 1);
    kit::test::RunUntilIdle();
    EXPECT_EQ(host_->commands, map ? std::vector<int>{kTrayItemHide} : std::vector<int>{});
    EXPECT_EQ(host_->window_commands, map ? std::vector<int>{} : std::vector<int>{kTrayItemHide});
  }
}

TEST_F(TrayTest, AnimationCyclesFromTheStartFrameAndStopsOnTheDefault) {
  SShellNotifyIcon* tray = Tray(u"ico=\"ICON_LOGO:16;ICON_LOGO:24;ICON_LOGO:32\"");
  ASSERT_EQ(tray->frame_count(), 3u);
  tray->StartAnimation();
  EXPECT_TRUE(tray->animating());
  // At the default 200 ms per frame, 820 ms gives four ticks, at 200, 400, 600 and 800.
  kit::test::Advance(clock_, 820);
  tray->StopAnimation();
  // Three more ticks would fall in this time if StopAnimation had left the timer running.
  kit::test::Advance(clock_, 600);
  std::vector<int> sides;
  for (const auto& call : Calls(pw::NIM_MODIFY)) sides.push_back(IconSide(call.data.hIcon));
  // The start frame is 1, so the ticks show 24, 32, 24, 32 and the 16 frame is left out; the last
  // 16 is the default frame sent by StopAnimation.
  EXPECT_EQ(sides, (std::vector<int>{24, 32, 24, 32, 16}));
  EXPECT_FALSE(tray->animating());

  // One frame from the start frame on is no animation.
  SShellNotifyIcon* still = Tray(u"ico=\"ICON_LOGO:16;ICON_LOGO:24\"");
  still->StartAnimation();
  EXPECT_FALSE(still->animating());
}

TEST_F(TrayTest, DefaultFramePastTheFramesIsTheFirst) {
  // 0x5 is read as 5, past the two frames, so AddIcon resets it to 0.
  SShellNotifyIcon* tray = Tray(u"ico=\"ICON_LOGO:16;ICON_LOGO:24\" deficoidx=\"0x5\"");
  EXPECT_EQ(tray->default_frame(), 0);
  EXPECT_EQ(IconSide(Calls(pw::NIM_ADD).at(0).data.hIcon), 16);
  SShellNotifyIcon* second = Tray(u"ico=\"ICON_LOGO:16;ICON_LOGO:24\" deficoidx=\"1\"");
  EXPECT_EQ(second->default_frame(), 1);
  // back() is the second tray's add, since the first one's is still in the record.
  EXPECT_EQ(IconSide(Calls(pw::NIM_ADD).back().data.hIcon), 24);
}

TEST_F(TrayTest, TipIsKeptWhenEmptyAndCutAt127Units) {
  SShellNotifyIcon* tray = Tray(u"tip=\"first\"");
  EXPECT_EQ(std::u16string(Calls(pw::NIM_ADD).at(0).data.szTip), u"first");
  // An empty value is refused before anything is stored or sent.
  tray->SetAttribute(u"tip", u"");
  EXPECT_EQ(std::u16string(tray->notify_data().szTip), u"first");
  EXPECT_TRUE(Calls(pw::NIM_MODIFY).empty());

  std::u16string long_tip(200, u'x');
  tray->SetAttribute(u"tip", long_tip);
  auto modifies = Calls(pw::NIM_MODIFY);
  ASSERT_EQ(modifies.size(), 1u);
  // szTip holds 128 units, the last of them for the terminating zero.
  EXPECT_EQ(std::u16string(modifies[0].data.szTip), long_tip.substr(0, 127));
  EXPECT_NE(modifies[0].data.uFlags & pw::NIF_TIP, 0u);

  // A surrogate pair across the cut is dropped whole.
  std::u16string paired(126, u'y');
  // The emoji takes two units, the 127th and 128th, so a plain cut at 127 would keep half of it;
  // 126 units remain.
  paired += u"\U0001F600z";
  tray->SetAttribute(u"tip", paired);
  EXPECT_EQ(std::u16string(Calls(pw::NIM_MODIFY).back().data.szTip), std::u16string(126, u'y'));
}

TEST_F(TrayTest, IconComesBackWhenTheTrayHostReturns) {
  SShellNotifyIcon* tray = Tray();
  desktop_.SetTrayHostPresent(false);
  EXPECT_TRUE(desktop_.TrayIcons().empty());
  desktop_.SetTrayHostPresent(true);
  // AddAgain resends the stored data, so the icon returns without a new hidden window.
  EXPECT_NE(tray->AddAgain(), 0);
  EXPECT_EQ(desktop_.TrayIcons().size(), 1u);

  // Never initialised, so its cbSize is still 0 and nothing is sent.
  SShellNotifyIcon unset;
  EXPECT_EQ(unset.AddAgain(), 0);
}

TEST_F(TrayTest, FailedAddWithoutTrayHostOpensNoProbeMenu) {
  env_.Set("SARNOVEL_UI_PROBE_TRAY_I18N", "1");
  // The hidden window is created before the add is tried and so exists after the failure, but the
  // probe's click is posted just for a successful add.
  desktop_.SetTrayHostPresent(false);
  SShellNotifyIcon* tray = Tray();
  EXPECT_TRUE(desktop_.TrayIcons().empty());
  EXPECT_NE(tray->hidden_window(), nullptr);
  EXPECT_TRUE(host_->commands.empty());
}

TEST_F(TrayTest, TranslationProbeOpensTheMenuOnceAndWritesThreeLines) {
  const std::string file = pw::ProgramFolder() + "/" + kTrayProbeFile;
  struct Case {
    const char* value;
    bool written;
  } cases[] = {{"10", false}, {"true", false}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Removes the file of an earlier run, so what is read below comes from this case.
    unlink(file.c_str());
    env_.Set("SARNOVEL_UI_PROBE_TRAY_I18N", c.value);
    // Builds the host by hand, since Tray() runs the message loop and the Escape key must be
    // queued before that.
    host_ = std::make_unique<TrayHost>(env_);
    ASSERT_NE(host_->Create(nullptr, 0, 0, 200, 100), nullptr);
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    ASSERT_TRUE(host_->GetRoot()->CreateChildren(
        u"<root><shellnotifyicon name=\"tray_ui\" menu=\"SMENUEX:menu_tray\"/></root>"));
    auto* tray = dynamic_cast<SShellNotifyIcon*>(host_->FindChildByName(u"tray_ui"));
    // With the probe on, AddIcon has already posted its right click during CreateChildren, so
    // Escape waits behind it and closes the menu.
    pw::PostMessageW(tray->hidden_window(), pw::WM_KEYDOWN, pw::VK_ESCAPE, 0);
    kit::test::RunUntilIdle();
    const std::string text = sarnovel::platform::testing::TempTree::Read(file);
    if (!c.written) {
      EXPECT_EQ(text, "");
      continue;
    }
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << text;
    // Each key has four letters, so key and tab fill bytes 0 to 4, and the search from 5 finds the
    // tab after the text. The font face behind it is not compared.
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t', 5) + 1), "hide\t隐藏主窗口\t");
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t', 5) + 1), "show\t打开主界面\t");
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t', 5) + 1), "exit\t退出程序\t");
    for (const std::string& line : lines) {
      // The last character is the coverage flag, which depends on the fonts present, so either
      // value passes.
      const char covered = line.back();
      EXPECT_TRUE(covered == '0' || covered == '1') << line;
    }
  }
  unlink(file.c_str());
}

// A folder for which the program's path (the folder, '/', the program's name) is `length`
// characters long.
std::string FolderForProgramPath(const sarnovel::platform::testing::TempTree& tree, size_t length) {
  const std::string exe = pw::ExecutablePath();
  // Takes off the '/' and the program's name: for a name of 9 characters and a length of 259, the
  // folder needs 249. The result must exceed the tree's own path by at least 2, as the sizes are
  // unsigned.
  const size_t wanted = length - 1 - (exe.size() - exe.rfind('/') - 1);
  std::string folder = tree.Path("p");
  while (wanted - folder.size() > 201) folder += "/" + std::string(100, 'd');
  // The loop above stops with at most 201 characters to go, so this last name has at most 200,
  // within the usual limit of 255 for one name.
  folder += "/" + std::string(wanted - folder.size() - 1, 'e');
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(TrayTest, TranslationProbeNeedsAProgramPathOfAtMost259Characters) {
  sarnovel::platform::testing::TempTree tree;
  // The last length that is accepted and the first that is refused.
  for (const size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    const std::string folder = FolderForProgramPath(tree, length);
    sarnovel::platform::FolderInputs inputs;
    inputs.program_folder = folder;
    {
      // Replaces the program folder for this block. The probe joins it to the program's name
      // alone, so no program has to exist there.
      const pw::testing::ScopedFolders program(inputs);
      env_.Set("SARNOVEL_UI_PROBE_TRAY_I18N", "1");
      host_ = std::make_unique<TrayHost>(env_);
      ASSERT_NE(host_->Create(nullptr, 0, 0, 200, 100), nullptr);
      ASSERT_TRUE(host_->GetRoot()->CreateChildren(
          u"<root><shellnotifyicon name=\"tray_ui\" menu=\"SMENUEX:menu_tray\"/></root>"));
      auto* tray = dynamic_cast<SShellNotifyIcon*>(host_->FindChildByName(u"tray_ui"));
      pw::PostMessageW(tray->hidden_window(), pw::WM_KEYDOWN, pw::VK_ESCAPE, 0);
      kit::test::RunUntilIdle();
    }
    EXPECT_EQ(std::filesystem::exists(folder + "/" + kTrayProbeFile), length == 259);
  }
}

}  // namespace
}  // namespace SOUI
