/*
 * Drives the folder dialog through its real message loop against a temporary folder tree. Run
 * blocks until the dialog closes, so each test first prepares its actions in a Steps window, whose
 * messages are handled once that loop runs. Input is posted as mouse and key messages or given by
 * direct calls on the dialog. The last test changes PATH and HOME and goes the whole way from
 * SHBrowseForFolderW to the dialog.
 */
#include "kit/popup/folder_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/shell.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TempTree;

// Runs the steps one per posted message once the dialog's loop runs.
class Steps : public CSimpleWnd {
 public:
  // Posts the first step at once; it waits in the queue until a loop handles it, so the object has
  // to exist before Run is called.
  explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
    Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE);
    PostMessage(pw::WM_APP);
  }
  std::function<void()> retry;

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg == pw::WM_APP + 1 && retry) {
      retry();
      result = 0;
      return true;
    }
    if (msg != pw::WM_APP || next_ >= steps_.size()) return false;
    result = 0;
    steps_[next_++]();
    // Posted after the step has run, so that mouse and key messages the step posted come first in
    // the queue.
    if (next_ < steps_.size()) PostMessage(pw::WM_APP);
    return true;
  }

 private:
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

void Press(HWND dialog, SWindow* button) {
  const RECT r = button->GetWindowRect();
  const LPARAM at =
      pw::MAKELPARAM(static_cast<uint16_t>((r.left + r.right) / 2), static_cast<uint16_t>((r.top + r.bottom) / 2));
  pw::PostMessageW(dialog, pw::WM_MOUSEMOVE, 0, at);
  pw::PostMessageW(dialog, pw::WM_LBUTTONDOWN, 1, at);
  pw::PostMessageW(dialog, pw::WM_LBUTTONUP, 0, at);
}

class FolderDialogs : public ::testing::Test {
 protected:
  FolderDialogs() {
    pw::ResetInputStateForTesting();
    home_ = tree_.Folder("home");
    // b is made before a, and d before c, so the sorted lists the tests expect do not come from
    // the order of creation. The link made below points to a real folder, so being a link is what
    // keeps it out.
    tree_.Folder("home/b");
    tree_.Folder("home/b/d");
    tree_.Folder("home/b/c");
    tree_.Folder("home/a");
    tree_.Folder("home/.hidden");
    tree_.Write("home/file.txt", "x");
    ::symlink((home_ + "/b").c_str(), (home_ + "/link").c_str());
    home16_ = pw::Utf8ToUtf16Lossless(home_);
  }
  // Handles messages still queued while the app, a member of this fixture, still exists.
  ~FolderDialogs() override { kit::test::RunUntilIdle(); }
  testing::TestApp app;
  TempTree tree_;
  std::string home_;
  std::u16string home16_;
};

// Presses Open and Up around b, then enters b again by direct calls and chooses d, so OK has to
// answer home/b/d and not the folder being listed.
TEST_F(FolderDialogs, ListsSubFoldersEntersLeavesAndAnswersThePathShown) {
  SFolderDialog dialog;
  std::vector<std::u16string> first, inside;
  std::u16string field;
  Steps steps({
      [&] { first = dialog.SubFolders(); },
      [&] { ASSERT_TRUE(dialog.Choose(u"b")); },
      [&] {
        field = dialog.FindChildByName(u"folder_path")->GetWindowText();
        Press(dialog.GetHwnd(), dialog.FindChildByName(u"folder_open"));
      },
      [&] {
        inside = dialog.SubFolders();
        Press(dialog.GetHwnd(), dialog.FindChildByName(u"folder_up"));
      },
      [&] {
        EXPECT_EQ(dialog.CurrentFolder(), home16_);
        dialog.Choose(u"b");
        dialog.OpenChosen();
        dialog.Choose(u"d");
      },
      [&] { Press(dialog.GetHwnd(), dialog.FindChildByName(u"folder_ok")); },
  });
  // Blocks until the last step's click on OK closes the dialog; by then the steps have filled
  // first, field and inside.
  const auto chosen = dialog.Run(nullptr, u"选择要扫描的文件夹", home16_);
  EXPECT_EQ(first, (std::vector<std::u16string>{u"a", u"b"})) << "no links, files or hidden folders";
  EXPECT_EQ(field, home16_ + u"/b");
  EXPECT_EQ(inside, (std::vector<std::u16string>{u"c", u"d"}));
  EXPECT_EQ(chosen, home16_ + u"/b/d");
}

TEST_F(FolderDialogs, CancelAndEscapeAnswerNothingAndOkWithoutAChoiceAnswersTheFolder) {
  struct Case {
    const char* name;
    std::function<void(SFolderDialog&)> act;
    std::optional<std::u16string> expected;
  } cases[] = {
      {"cancel", [](SFolderDialog& d) { Press(d.GetHwnd(), d.FindChildByName(u"folder_cancel")); }, std::nullopt},
      {"escape", [](SFolderDialog& d) { pw::PostMessageW(d.GetHwnd(), pw::WM_KEYDOWN, pw::VK_ESCAPE, 0); },
       std::nullopt},
      {"enter without a choice",
       [](SFolderDialog& d) { pw::PostMessageW(d.GetHwnd(), pw::WM_KEYDOWN, pw::VK_RETURN, 0); }, std::u16string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFolderDialog dialog;
    Steps steps({[&] { c.act(dialog); }});
    const auto chosen = dialog.Run(nullptr, u"t", home16_);
    // Only whether expected holds a value counts; the answer itself is compared with the home
    // folder.
    EXPECT_EQ(chosen, c.expected ? std::optional<std::u16string>(home16_) : std::nullopt);
  }
}

TEST_F(FolderDialogs, ThePickerFallsBackToTheDialogWhenZenityCannotAnswer) {
  KitFolderDesktop desktop;
  pw::DesktopServices* previous = pw::SetDesktopServices(&desktop);
  const char* old_path = std::getenv("PATH");
  // Copied, because the setenv calls below may invalidate what getenv pointed to.
  const std::string saved_path = old_path ? old_path : "";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home_.c_str(), 1);
  const std::string bin = tree_.Folder("bin");
  // A zenity that starts but fails, as opposed to the second round, where PATH leads to a place
  // without one.
  const std::string zenity = tree_.Write("bin/zenity", "#!/bin/sh\nexit 2\n");
  ::chmod(zenity.c_str(), 0755);
  for (bool with_zenity : {true, false}) {
    SCOPED_TRACE(with_zenity ? "zenity fails" : "no zenity");
    ::setenv("PATH", (with_zenity ? bin : tree_.Path("nowhere")).c_str(), 1);
    // The step may run while zenity is still being waited for: it waits for the dialog.
    std::function<void()> answer;
    // answer and steps need each other: the step reaches answer by reference and finds it
    // assigned, as its message is not handled before SHBrowseForFolderW runs a loop.
    Steps steps({[&] { answer(); }});
    answer = [&] {
      const HWND dialog = pw::FindWindowW(nullptr, u"选择要扫描的文件夹");
      // Until the dialog is visible, the check posts itself again through retry, since next_ has
      // already passed this step.
      if (dialog == nullptr || !pw::IsWindowVisible(dialog)) {
        steps.PostMessage(pw::WM_APP + 1);
        return;
      }
      pw::PostMessageW(dialog, pw::WM_KEYDOWN, pw::VK_RETURN, 0);
    };
    steps.retry = [&] { answer(); };
    pw::BROWSEINFOW info;
    info.lpszTitle = u"选择要扫描的文件夹";
    info.ulFlags = 0x51;
    pw::PIDLIST_ABSOLUTE item = pw::SHBrowseForFolderW(&info);
    ASSERT_NE(item, nullptr);
    char16_t path[pw::MAX_PATH];
    ASSERT_TRUE(pw::SHGetPathFromIDListW(item, path));
    EXPECT_EQ(std::u16string(path), home16_) << "starts in the home folder";
    pw::CoTaskMemFree(item);
  }
  ::setenv("PATH", saved_path.c_str(), 1);
  ::setenv("HOME", saved_home.c_str(), 1);
  pw::SetDesktopServices(previous);
}

}  // namespace
}  // namespace SOUI
