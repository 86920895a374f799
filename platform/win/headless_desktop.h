// A desktop for tests and headless runs: it records every request and answers at once, as
// scripted or with a default, so no headless run ever blocks.
//
//   message boxes: recorded (owner, text, caption, style); the next scripted answer, else IDOK;
//   folder picker: recorded titles; the next scripted choice or answer, else a cancel;
//   addresses:     recorded, reported as opened;
//   clipboard:     in memory;
//   tray:          a host is present unless SetTrayHostPresent(false); records every call and
//                  keeps the shown icons. A host appearing broadcasts "TaskbarCreated"; Click
//                  posts an icon's callback message as the shell does.
#pragma once

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/win/desktop_services.h"

namespace sarnovel::platform {

class HeadlessDesktop : public DesktopServices {
 public:
  struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
  };
  struct TrayCall {
    DWORD message;
    NOTIFYICONDATAW data;
  };

  // Installs itself for its lifetime and puts the previous services back when it dies.
  HeadlessDesktop();
  ~HeadlessDesktop() override;
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  int ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;
  FolderPick PickFolder(HWND owner, std::u16string_view title, std::u16string* path) override;
  bool OpenAddress(const std::string& address) override;
  void SetClipboardText(std::optional<std::u16string> text) override;
  std::optional<std::u16string> ClipboardText() override;
  bool Tray(DWORD message, const NOTIFYICONDATAW& data) override;

  void ScriptMessageBoxAnswer(int answer);
  // nullopt scripts a cancel.
  void ScriptFolder(std::optional<std::u16string> folder);
  // The next pick answers `answer` without a folder (a cancel or why no picker answered).
  void ScriptFolderAnswer(FolderPick answer);
  // Going from absent to present broadcasts "TaskbarCreated" (posted to every top-level window).
  void SetTrayHostPresent(bool present);
  // Posts the callback message of icon (hwnd, id) with wParam id and lParam `mouse_message`
  // (WM_LBUTTONDOWN, WM_RBUTTONDOWN ...); false when no such icon is shown.
  bool Click(HWND hwnd, UINT id, UINT mouse_message);

  std::vector<MessageBoxCall> MessageBoxes() const;
  std::vector<std::u16string> FolderTitles() const;
  std::vector<std::string> OpenedAddresses() const;
  std::vector<TrayCall> TrayCalls() const;
  // The icons shown now, by (window, id).
  std::map<std::pair<HWND, UINT>, NOTIFYICONDATAW> TrayIcons() const;

 private:
  DesktopServices* previous_;
  mutable platform::Mutex mu_;
  std::deque<int> box_answers_ GUARDED_BY(mu_);
  std::deque<std::pair<FolderPick, std::u16string>> folders_ GUARDED_BY(mu_);
  std::vector<MessageBoxCall> boxes_ GUARDED_BY(mu_);
  std::vector<std::u16string> folder_titles_ GUARDED_BY(mu_);
  std::vector<std::string> addresses_ GUARDED_BY(mu_);
  std::optional<std::u16string> clipboard_ GUARDED_BY(mu_);
  bool tray_host_ GUARDED_BY(mu_) = true;
  std::vector<TrayCall> tray_calls_ GUARDED_BY(mu_);
  std::map<std::pair<HWND, UINT>, NOTIFYICONDATAW> icons_ GUARDED_BY(mu_);
};

}  // namespace sarnovel::platform
