#include "platform/win/system_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/message_box.h"
#include "platform/sys/process_spawn.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::platform {

namespace {

std::atomic<DisplayDesktop*> g_display{nullptr};

// Why zenity could not be started, from the errno of its pipe or its start.
FolderPick StartFailure(int error) {
  if (error == ENOENT) return FolderPick::kNoPicker;
  if (error == EMFILE || error == ENFILE) return FolderPick::kNoDescriptors;
  return FolderPick::kPickerFailed;
}

}  // namespace

int SystemDesktop::ShowMessageBox(HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
  return WriteMessageBoxLine(text, caption, type);
}

FolderPick RunZenityFolderPicker(HWND owner, std::u16string_view title, std::u16string* path) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return StartFailure(errno);
  SpawnStdio stdio;
  stdio.out = pipe_fds[1];
  SpawnedProcess child;
  std::vector<std::string> args = {"--file-selection", "--directory", "--title=" + Utf16ToUtf8Lossless(title)};
  // Without a start the picker opens on an empty "Recent"; the home folder is where a user begins.
  // (zenity opens a folder named with its trailing "/" and selects nothing in it.)
  if (const std::string home = HomeFolder(); !home.empty())
    args.push_back("--filename=" + (home.back() == '/' ? home : home + "/"));
  const HWND top = owner != nullptr && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;
  DisplayDesktop* display = top != nullptr ? g_display.load() : nullptr;
  if (display != nullptr) {
    if (const unsigned long id = display->WindowIdOf(top)) args.push_back("--attach=" + std::to_string(id));
  }
  // zenity reads its title in its locale's codeset and exits 255 on a non-ASCII one under a locale
  // that is not UTF-8 (LANG=C, or a locale that is not installed).
  const std::optional<std::vector<std::string>> environment = Utf8ChildEnvironment();
  const int error = SpawnProcess("zenity", args, stdio, &child, environment ? &*environment : nullptr);
  ::close(pipe_fds[1]);
  if (error != 0) {
    ::close(pipe_fds[0]);
    return StartFailure(error);
  }
  // zenity's file chooser does not take --attach: the display part makes its window transient.
  if (display != nullptr) display->KeepWithWindow(child.pid, top);
  // Keep this thread's windows alive while the picker is up; the owner waits like a modal
  // dialog's owner.
  const bool disabled_owner = owner != nullptr && IsWindow(owner) && EnableWindow(owner, FALSE) == FALSE;
  std::string out;
  bool ended = false;
  MessageLoop loop;
  WatchDescriptor(pipe_fds[0], [&] {
    char buffer[4096];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended = true;
      UnwatchDescriptor(pipe_fds[0]);
      loop.Quit();
      // Called inside GetMessageW's wait: a wake-up lets the loop see its flag.
      PostMessageW(nullptr, WM_NULL, 0, 0);
    }
  });
  loop.Run();
  if (display != nullptr) display->KeepWithWindow(0, nullptr);
  UnwatchDescriptor(pipe_fds[0]);
  ::close(pipe_fds[0]);
  if (disabled_owner) EnableWindow(owner, TRUE);
  // The program is quitting underneath the picker: close it rather than wait for the user.
  if (!ended) ::kill(child.pid, SIGTERM);
  int status = 0;
  const WaitResult waited = WaitForProcess(child, -1, &status);
  if (child.pidfd >= 0) ::close(child.pidfd);  // else each pick would keep one descriptor
  if (waited != WaitResult::kExited) return FolderPick::kPickerFailed;
  if (!ended) return FolderPick::kCancelled;
  if (!WIFEXITED(status)) return FolderPick::kPickerFailed;
  if (WEXITSTATUS(status) == 1) return FolderPick::kCancelled;
  if (WEXITSTATUS(status) != 0) return FolderPick::kPickerFailed;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  *path = Utf8ToUtf16Lossless(out);
  return FolderPick::kChosen;
}

FolderPick SystemDesktop::PickFolder(HWND owner, std::u16string_view title, std::u16string* path) {
  const FolderPick answer = RunZenityFolderPicker(owner, title, path);
  if (answer == FolderPick::kChosen || answer == FolderPick::kCancelled) return answer;
  OutputDebugStringW(answer == FolderPick::kNoPicker        ? u"folder picker: zenity is not installed\n"
                     : answer == FolderPick::kNoDescriptors ? u"folder picker: zenity not started: no descriptor left\n"
                                                            : u"folder picker: zenity failed\n");
  return FallbackPickFolder(owner, title, path, answer);
}

FolderPick SystemDesktop::FallbackPickFolder(HWND, std::u16string_view, std::u16string*, FolderPick why) { return why; }

bool SystemDesktop::OpenAddress(const std::string& address) {
  SpawnedProcess child;
  if (SpawnProcess("xdg-open", {address}, SpawnStdio{}, &child) != 0) return false;
  ReapInBackground(child);
  return true;
}

DisplayDesktop* SetDisplayDesktop(DisplayDesktop* display) { return g_display.exchange(display); }

void SystemDesktop::SetClipboardText(std::optional<std::u16string> text) {
  platform::MutexLock lock(mu_);
  clipboard_ = std::move(text);
  if (DisplayDesktop* display = g_display.load()) display->ClipboardChanged(clipboard_);
}

std::optional<std::u16string> SystemDesktop::ClipboardText() {
  platform::MutexLock lock(mu_);
  return clipboard_;
}

bool SystemDesktop::Tray(DWORD message, const NOTIFYICONDATAW& data) {
  DisplayDesktop* display = g_display.load();
  return display != nullptr && display->Tray(message, data);
}

}  // namespace sarnovel::platform
