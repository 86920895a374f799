// The watcher's end of the hook pipe.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "app/foundation/hooks/hook_message_loop.h"
#include "app/foundation/hooks/hook_pipe.h"
#include "app/foundation/hooks/hook_socket.h"
#include "platform/os/mutex.h"
#include "platform/os/unix_socket.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pw = platform;

constexpr int kRetryMs = 200;
constexpr auto kReplyLimit = std::chrono::milliseconds(2000);

}  // namespace

struct CHookActive::State {
  platform::Mutex mu;
  std::atomic<bool> connected{false};
  int fd GUARDED_BY(mu) = -1;
  int stop_fd = -1;
  std::thread reader;
  std::map<pw::HWND, std::pair<HookHandler, HookHandler>> handlers GUARDED_BY(mu);
  std::shared_ptr<HOOKSPACE::CMessageLoop> nested GUARDED_BY(mu);
  pw::DWORD waiting_thread GUARDED_BY(mu) = 0;
  bool reader_ended GUARDED_BY(mu) = true;  // no reader yet
  bool start_done GUARDED_BY(mu) = false;   // the reader connected or saw the stop
  std::optional<HookPipeRecord> reply GUARDED_BY(mu);
  platform::CondVar reply_cv;
  platform::CondVar started_cv;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

CHookActive::CHookActive(std::chrono::milliseconds connect_limit)
    : connect_limit_(connect_limit), s_(std::make_shared<State>()) {
  s_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CHookActive::~CHookActive() { Stop(); }

bool CHookActive::IsConnected() const { return s_->connected.load(); }

bool CHookActive::Start(pw::HWND window, const std::u16string& pipe_name) {
  State& s = *s_;
  std::string path;
  uint32_t pid = 0;
  if (s.stop_fd < 0 || !HookPipeSocket(pipe_name, &path, &pid)) return false;
  {
    platform::MutexLock lock(s.mu);
    if (!s.reader_ended) return s.connected.load();  // a reader is already at work
  }
  if (s.reader.joinable()) s.reader.join();  // the reader of a lost connection
  uint64_t drained;
  while (::read(s.stop_fd, &drained, sizeof drained) > 0) {
  }
  {
    platform::MutexLock lock(s.mu);
    s.reader_ended = false;
    s.start_done = false;
  }
  s.reader = std::thread([this, path, pid, window] { ReaderMain(path, pid, window); });
  platform::MutexLock lock(s.mu);
  s.started_cv.WaitFor(lock, connect_limit_, [&]() REQUIRES(s.mu) { return s.start_done; });
  if (s.connected.load()) return true;
  lock.Unlock();
  // Not connected in time: stop the reader, so a server that appears later is not joined by a
  // client nobody uses.
  const uint64_t one = 1;
  (void)::write(s.stop_fd, &one, sizeof one);
  s.reader.join();
  return false;
}

void CHookActive::ReaderMain(std::string path, uint32_t pid, pw::HWND window) {
  State& s = *s_;
  int fd = -1;
  while (fd < 0) {
    if (hook_socket::WaitForStop(s.stop_fd, 0)) break;
    fd = hook_socket::Connect(path);
    if (fd >= 0) {
      uid_t peer_uid;
      pid_t peer_pid;
      // Only the process the name belongs to, running as this user, is trusted: anyone else
      // listening under that name would receive our requests and feed us its records.
      if (!pw::PeerCredentials(fd, &peer_uid, &peer_pid) || peer_uid != ::geteuid() ||
          static_cast<uint32_t>(peer_pid) != pid) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0 && hook_socket::WaitForStop(s.stop_fd, kRetryMs)) break;
  }
  {
    platform::MutexLock lock(s.mu);
    if (fd >= 0) {
      s.fd = fd;
      s.connected.store(true);
    }
    s.start_done = true;
  }
  s.started_cv.NotifyAll();

  while (fd >= 0) {
    HookPipeRecord r;
    if (hook_socket::ReadRecord(fd, s.stop_fd, &r) != hook_socket::ReadResult::kRecord) break;
    if (r.command == kHookAdd || r.command == kHookRemove) {
      {
        platform::MutexLock lock(s.mu);
        s.reply = r;
      }
      s.reply_cv.NotifyAll();
    } else if (r.command == kHookMessage) {
      std::pair<HookHandler, HookHandler> pair;
      {
        platform::MutexLock lock(s.mu);
        auto it = s.handlers.find(HookWindowOf(r.window));
        if (it == s.handlers.end()) continue;
        pair = it->second;
      }
      const auto w = HookWindowOf(r.window);
      const auto wp = static_cast<pw::WPARAM>(r.wparam);
      const auto lp = static_cast<pw::LPARAM>(r.lparam);
      if (pair.first) pair.first(w, r.message, wp, lp);
      if (pair.second) pair.second(w, r.message, wp, lp);
    }
  }

  std::pair<HookHandler, HookHandler> last;
  {
    platform::MutexLock lock(s.mu);
    if (auto it = s.handlers.find(window); it != s.handlers.end()) last = it->second;
  }
  if (last.first) last.first(nullptr, pw::WM_CLOSE, 0, 0);
  if (last.second) last.second(nullptr, pw::WM_CLOSE, 0, 0);

  std::shared_ptr<HOOKSPACE::CMessageLoop> loop;
  pw::DWORD waiting = 0;
  {
    platform::MutexLock lock(s.mu);
    // Nothing more can arrive for these registrations; a later connection starts afresh.
    s.handlers.clear();
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.connected.store(false);
    s.reader_ended = true;
    loop = s.nested;
    waiting = s.waiting_thread;
  }
  s.reply_cv.NotifyAll();
  if (loop) loop->Quit();
  // Wakes a Stop loop blocked in GetMessageW; it then sees reader_ended before waiting again.
  if (waiting != 0) pw::PostThreadMessageW(waiting, pw::WM_NULL, 0, 0);
}

bool CHookActive::Send(const HookPipeRecord& record, HookHandler pre, HookHandler post) {
  State& s = *s_;
  const bool add = record.command == kHookAdd;
  if (!s.connected.load()) return add;  // an add is not hooked
  const pw::HWND w = HookWindowOf(record.window);
  platform::MutexLock lock(s.mu);
  if (s.fd < 0) return add;
  if (add) {
    s.handlers[w] = {std::move(pre), std::move(post)};
  } else if (record.command == kHookRemove) {
    s.handlers.erase(w);
  }
  s.reply.reset();
  const bool written = hook_socket::WriteRecord(s.fd, record);
  if (!add) return written;
  const auto replied = [&]() REQUIRES(s.mu) {
    return s.reply && s.reply->command == kHookAdd && s.reply->window == record.window;
  };
  if (written) s.reply_cv.WaitFor(lock, kReplyLimit, [&]() REQUIRES(s.mu) { return replied() || s.reader_ended; });
  // Only the server's reply that it hooked the window counts as hooked.
  if (written && replied() && s.reply->result == 0) return false;
  s.handlers.erase(w);
  return true;
}

void CHookActive::Stop() {
  State& s = *s_;
  if (s.connected.load()) {
    std::vector<pw::HWND> windows;
    {
      platform::MutexLock lock(s.mu);
      for (const auto& [w, pair] : s.handlers) windows.push_back(w);
    }
    for (pw::HWND w : windows) {
      HookPipeRecord remove;
      remove.command = kHookRemove;
      remove.window = HookWindowValue(w);
      Send(remove, nullptr, nullptr);
    }
  }
  if (!s.reader.joinable()) return;
  const uint64_t one = 1;
  (void)::write(s.stop_fd, &one, sizeof one);
  std::shared_ptr<HOOKSPACE::CMessageLoop> loop;
  {
    platform::MutexLock lock(s.mu);
    if (!s.reader_ended) {
      if (!s.nested) s.nested = std::make_shared<HOOKSPACE::CMessageLoop>();
      loop = s.nested;
      s.waiting_thread = pw::GetCurrentThreadId();
    }
  }
  if (loop) {
    // The reader may hand handler calls to this thread and wait for them: keep serving them
    // until it has ended, whenever that happens relative to the start of the loop.
    loop->SetEndCondition([&s] {
      platform::MutexLock lock(s.mu);
      return s.reader_ended;
    });
    loop->Run();
    platform::MutexLock lock(s.mu);
    s.nested.reset();
    s.waiting_thread = 0;
  }
  s.reader.join();
}

}  // namespace sarnovel
