#include "app/foundation/desktop/single_exe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "app/foundation/desktop/single_instance_channel.h"
#include "app/foundation/desktop/user_runtime_folder.h"
#include "app/foundation/desktop/window_helpers.h"
#include "platform/os/file_time.h"
#include "platform/sys/debug_output.h"
#include "platform/text/utf.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// One attempt waits this long for the running instance to answer; it answers from its message
// loop, which may be busy for a moment.
constexpr uint32_t kAttemptLimitMs = 1000;
constexpr uint32_t kMinAttemptLimitMs = 100;  // a time-out of 0 still asks once

// Brings the running instance's window forward; runs in the first instance.
bool ActivateLocalWindow(const std::u16string& window_class, const std::u16string& title) {
  pw::HWND window = FindWindowByNames(window_class, title);
  if (window == nullptr) return false;
  BringWindowToFront(window);
  pw::SetWindowPos(window, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  return true;
}

// Locks forgotten by Reset stay open (and held) until the process ends.
std::vector<std::unique_ptr<SingleExeMutex>>& Forgotten() {
  static auto* list = new std::vector<std::unique_ptr<SingleExeMutex>>;
  return *list;
}

}  // namespace

SingleExeMutex::~SingleExeMutex() {
  listener.reset();  // removes the socket while the lock still guards it
  if (lock_fd >= 0) close(lock_fd);
}

std::string MutexFileStem(const std::u16string& mutex_name) {
  std::u16string name = mutex_name;
  for (std::u16string prefix : {u"Local\\", u"Global\\"}) {
    if (name.compare(0, prefix.size(), prefix) == 0) {
      name.erase(0, prefix.size());
      break;
    }
  }
  if (name.empty() || name == u"." || name == u"..") return {};
  for (char16_t c : name) {
    if (c == u'/' || c == 0) return {};
  }
  return pw::Utf16ToUtf8Lossless(name);
}

CSingleExe::CSingleExe(std::u16string mutex_name, std::u16string window_class, std::u16string window_title)
    : mutex_name_(std::move(mutex_name)),
      window_class_(std::move(window_class)),
      window_title_(std::move(window_title)) {}

CSingleExe::~CSingleExe() = default;

bool CSingleExe::Check() {
  Unlock();
  std::string stem = MutexFileStem(mutex_name_);
  std::string folder, error;
  if (stem.empty()) return false;
  if (!UserRuntimeFolder(&folder, &error)) {
    // A folder someone else made (or a link in its place) must not keep the program from
    // starting: without a safe place for the lock there is no single-instance check.
    pw::OutputDebugStringW(pw::Utf8ToUtf16Lossless("single-instance check skipped: " + error));
    return true;
  }
  const std::string lock_path = folder + "/" + stem + ".lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    // A link or a folder in the lock's place is something planted, not a running instance.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      pw::OutputDebugStringW(
          pw::Utf8ToUtf16Lossless("single-instance check skipped: " + lock_path + " is not a regular file"));
      return true;
    }
    return false;
  }
  auto handle = std::make_unique<SingleExeMutex>();
  handle->lock_fd = fd;
  handle->socket_path = folder + "/" + stem + ".sock";
  const int locked = flock(fd, LOCK_EX | LOCK_NB);
  const int lock_error = errno;
  if (locked == 0) {
    handle->owner = true;
    // Without a listener this is still the first instance; later ones just cannot reach it.
    handle->listener = InstanceListener::Start(handle->socket_path, &ActivateLocalWindow, &error);
    handle_ = std::move(handle);
    return true;
  }
  if (lock_error != EWOULDBLOCK) return false;  // the descriptor closes with `handle`
  handle_ = std::move(handle);
  if (activate_ != 1) return false;
  ActivateRunningInstance();
  return false;
}

bool CSingleExe::ActivateRunningInstance() {
  std::string folder, error;
  std::string stem = MutexFileStem(mutex_name_);
  if (stem.empty() || !UserRuntimeFolder(&folder, &error)) return false;
  const std::string socket_path = folder + "/" + stem + ".sock";
  const uint64_t start = pw::TickCountMs();
  for (;;) {
    const uint64_t elapsed = pw::TickCountMs() - start;
    const uint32_t left = elapsed >= timeout_ms_ ? 0 : static_cast<uint32_t>(timeout_ms_ - elapsed);
    const ActivationReply reply = RequestActivation(socket_path, window_class_, window_title_,
                                                    std::clamp(left, kMinAttemptLimitMs, kAttemptLimitMs));
    if (reply == ActivationReply::kActivated) return true;
    if (pw::TickCountMs() - start >= timeout_ms_) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool CSingleExe::Release() {
  handle_.reset();
  return true;
}

bool CSingleExe::Close() { return Unlock(); }

bool CSingleExe::Unlock() { return Release(); }

void CSingleExe::Reset() {
  mutex_name_.clear();
  window_class_.clear();
  if (handle_) Forgotten().push_back(std::move(handle_));
  activate_ = 1;
  timeout_ms_ = kDefaultTimeoutMs;
}

CSingleExe& SingleExeInstance() {
  static CSingleExe* instance = new CSingleExe;
  return *instance;
}

void InitSingleInstanceGlobals() {
  CSingleExe& s = SingleExeInstance();
  s.Reset();
  s.SetWindowTitle(u"");
}

std::u16string GetSingleExeWindowClass() { return SingleExeInstance().GetWindowClass(); }
std::u16string GetSingleExeWindowTitle() { return SingleExeInstance().GetWindowTitle(); }
uint32_t GetSingleExeTimeout() { return SingleExeInstance().GetTimeout(); }
void UseShortSingleExeTimeout() { SingleExeInstance().SetTimeout(CSingleExe::kShortTimeoutMs); }
void ResetSingleExeInstance() { InitSingleInstanceGlobals(); }

}  // namespace sarnovel
