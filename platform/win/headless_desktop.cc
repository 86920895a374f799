/*
 * Stands in for the desktop without showing anything, by keeping answers queued in advance and a
 * log of what was asked. A test first queues answers through the Script calls, then runs the code
 * under test, which reaches this object through the installed desktop services, and last reads the
 * logs. The request is logged before its answer is picked, so a log also holds cancelled and
 * refused requests. One mutex guards the queues, the logs, the clipboard and the tray state.
 */
#include "platform/win/headless_desktop.h"

#include "platform/os/mutex.h"
#include "platform/sys/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/registered_message.h"
#include "platform/win/window.h"

namespace sarnovel::platform {

HeadlessDesktop::HeadlessDesktop() : previous_(SetDesktopServices(this)) {}

// Instances must die in the reverse order of their creation, because each one puts back the
// pointer it found when it was installed.
HeadlessDesktop::~HeadlessDesktop() { SetDesktopServices(previous_); }

int HeadlessDesktop::ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  platform::MutexLock lock(mu_);
  boxes_.push_back({owner, std::u16string(text), std::u16string(caption), type});
  // Answers are used up in the order they were queued. With IDNO queued once, the first box
  // returns IDNO and the second falls back to IDOK.
  if (box_answers_.empty()) return IDOK;
  const int answer = box_answers_.front();
  box_answers_.pop_front();
  return answer;
}

FolderPick HeadlessDesktop::PickFolder(HWND, std::u16string_view title, std::u16string* path) {
  platform::MutexLock lock(mu_);
  folder_titles_.emplace_back(title);
  if (folders_.empty()) return FolderPick::kCancelled;
  // The pair is moved into locals before pop_front destroys the queue's element.
  auto [answer, folder] = std::move(folders_.front());
  folders_.pop_front();
  // On any answer but kChosen the caller's path keeps its old value.
  if (answer == FolderPick::kChosen) *path = std::move(folder);
  return answer;
}

bool HeadlessDesktop::OpenAddress(const std::string& address) {
  platform::MutexLock lock(mu_);
  addresses_.push_back(address);
  return true;
}

void HeadlessDesktop::SetClipboardText(std::optional<std::u16string> text) {
  platform::MutexLock lock(mu_);
  clipboard_ = std::move(text);
}

std::optional<std::u16string> HeadlessDesktop::ClipboardText() {
  platform::MutexLock lock(mu_);
  return clipboard_;
}

bool HeadlessDesktop::Tray(DWORD message, const NOTIFYICONDATAW& data) {
  platform::MutexLock lock(mu_);
  tray_calls_.push_back({message, data});
  if (!tray_host_) return false;
  const auto key = std::make_pair(data.hWnd, data.uID);
  auto it = icons_.find(key);
  switch (message) {
    case NIM_ADD:
      if (it != icons_.end()) return false;
      icons_.emplace(key, data);
      return true;
    case NIM_MODIFY:
      if (it == icons_.end()) return false;
      // Flags add up, so a modify with only NIF_TIP on an icon added with NIF_MESSAGE leaves both
      // set, and Click still finds its callback. Bits outside these three are dropped.
      it->second.uFlags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
      if ((data.uFlags & NIF_MESSAGE) != 0) it->second.uCallbackMessage = data.uCallbackMessage;
      if ((data.uFlags & NIF_ICON) != 0) it->second.hIcon = data.hIcon;
      if ((data.uFlags & NIF_TIP) != 0) std::copy(std::begin(data.szTip), std::end(data.szTip), it->second.szTip);
      return true;
    case NIM_DELETE:
      if (it == icons_.end()) return false;
      icons_.erase(it);
      return true;
    default:
      return false;
  }
}

void HeadlessDesktop::ScriptMessageBoxAnswer(int answer) {
  platform::MutexLock lock(mu_);
  box_answers_.push_back(answer);
}

void HeadlessDesktop::ScriptFolder(std::optional<std::u16string> folder) {
  platform::MutexLock lock(mu_);
  if (folder) {
    folders_.emplace_back(FolderPick::kChosen, std::move(*folder));
  } else {
    folders_.emplace_back(FolderPick::kCancelled, std::u16string());
  }
}

void HeadlessDesktop::ScriptFolderAnswer(FolderPick answer) {
  platform::MutexLock lock(mu_);
  folders_.emplace_back(answer, std::u16string());
}

void HeadlessDesktop::SetTrayHostPresent(bool present) {
  bool appeared;
  {
    platform::MutexLock lock(mu_);
    // Worked out before tray_host_ is overwritten, so that repeating SetTrayHostPresent(true)
    // broadcasts nothing.
    appeared = present && !tray_host_;
    tray_host_ = present;
    // A shell that goes away takes its icons with it.
    if (!present) icons_.clear();
  }
  // Posted after the block has released mu_, so no message code runs under this lock.
  if (appeared) PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

bool HeadlessDesktop::Click(HWND hwnd, UINT id, UINT mouse_message) {
  UINT callback;
  {
    platform::MutexLock lock(mu_);
    auto it = icons_.find({hwnd, id});
    // An icon without NIF_MESSAGE has no callback to post, so it counts as not clickable.
    if (it == icons_.end() || (it->second.uFlags & NIF_MESSAGE) == 0) return false;
    callback = it->second.uCallbackMessage;
  }
  return PostMessageW(hwnd, callback, id, static_cast<LPARAM>(mouse_message)) != FALSE;
}

std::vector<HeadlessDesktop::MessageBoxCall> HeadlessDesktop::MessageBoxes() const {
  platform::MutexLock lock(mu_);
  // The readers return copies made under the lock, so a caller can walk the result while other
  // threads keep recording.
  return boxes_;
}

std::vector<std::u16string> HeadlessDesktop::FolderTitles() const {
  platform::MutexLock lock(mu_);
  return folder_titles_;
}

std::vector<std::string> HeadlessDesktop::OpenedAddresses() const {
  platform::MutexLock lock(mu_);
  return addresses_;
}

std::vector<HeadlessDesktop::TrayCall> HeadlessDesktop::TrayCalls() const {
  platform::MutexLock lock(mu_);
  return tray_calls_;
}

std::map<std::pair<HWND, UINT>, NOTIFYICONDATAW> HeadlessDesktop::TrayIcons() const {
  platform::MutexLock lock(mu_);
  return icons_;
}

}  // namespace sarnovel::platform
