// The serving end of the hook pipe.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <list>
#include <map>
#include <thread>
#include <vector>

#include "app/foundation/hooks/hook_pipe.h"
#include "app/foundation/hooks/hook_socket.h"
#include "app/foundation/hooks/hook_window.h"
#include "platform/os/mutex.h"
#include "platform/os/unix_socket.h"
#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pw = platform;

constexpr int kAcceptPauseMs = 200;

}  // namespace

struct CHookPassive::Client {
  explicit Client(int f) : fd(f) {}
  ~Client() { ::close(fd); }
  const int fd;
  std::thread thread;
  std::atomic<bool> done{false};
  bool dropped = false;  // under State::mu: nothing more is written to it
};

struct CHookPassive::State {
  int stop_fd = -1;
  int listen_fd = -1;
  std::string path;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::thread acceptor;
  std::thread writer;

  platform::Mutex mu;
  std::list<std::shared_ptr<Client>> clients GUARDED_BY(mu);
  // The watchers of each hooked window; a flag is set while that client receives the
  // window's records (from the reply to its add until its remove).
  std::map<pw::HWND, std::map<std::shared_ptr<Client>, bool>> watchers GUARDED_BY(mu);
  CHookWindow* hook_window GUARDED_BY(mu) = nullptr;
  // Each record is queued for the clients it goes to when it is queued, so a client never gets
  // a message that was queued before the reply to its add.
  struct Item {
    HookPipeRecord record;
    std::shared_ptr<Client> to;
  };
  std::deque<Item> queue GUARDED_BY(mu);
  platform::CondVar queue_cv;

  ~State() {
    if (stop_fd >= 0) ::close(stop_fd);
    if (listen_fd >= 0) ::close(listen_fd);
  }

  void Push(const HookPipeRecord& r, std::shared_ptr<Client> to) REQUIRES(mu) {
    queue.push_back(Item{r, std::move(to)});
    queue_cv.NotifyOne();
  }

  // Nothing more is written to `c`; what was queued for it goes with it.
  void Drop(const std::shared_ptr<Client>& c) REQUIRES(mu) {
    c->dropped = true;
    std::erase_if(queue, [&c](const Item& item) { return item.to == c; });
  }

  // `c` stops watching `window`; the last watcher to leave unhooks it.
  void Leave(const std::shared_ptr<Client>& c, pw::HWND window) REQUIRES(mu) {
    auto it = watchers.find(window);
    if (it == watchers.end()) return;
    it->second.erase(c);
    if (!it->second.empty()) return;
    watchers.erase(it);
    if (hook_window != nullptr && pw::IsWindow(window)) hook_window->UnhookLocalWindow(window);
  }
};

CHookPassive::CHookPassive() : s_(std::make_shared<State>()) {}

CHookPassive::~CHookPassive() { Stop(); }

void CHookPassive::SetHookWindow(CHookWindow* hook_window) {
  platform::MutexLock lock(s_->mu);
  s_->hook_window = hook_window;
}

bool CHookPassive::Start(const std::u16string& pipe_name) {
  State& s = *s_;
  if (s.running.load()) return false;
  std::string path;
  uint32_t pid = 0;
  if (!HookPipeSocket(pipe_name, &path, &pid)) return false;
  s.listen_fd = hook_socket::Listen(path);
  if (s.listen_fd < 0) return false;
  if (s.stop_fd < 0) s.stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  uint64_t drained;
  while (::read(s.stop_fd, &drained, sizeof drained) > 0) {
  }
  s.path = path;
  s.stopping.store(false);
  s.running.store(true);
  s.acceptor = std::thread(&CHookPassive::AcceptMain, s_);
  s.writer = std::thread(&CHookPassive::WriterMain, s_);
  return true;
}

void CHookPassive::AcceptMain(std::shared_ptr<State> sp) {
  State& s = *sp;
  while (!s.stopping.load()) {
    pollfd p[2] = {{s.listen_fd, POLLIN, 0}, {s.stop_fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) {
      hook_socket::WaitForStop(s.stop_fd, kAcceptPauseMs);
      continue;
    }
    if (p[1].revents & POLLIN) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
        hook_socket::WaitForStop(s.stop_fd, kAcceptPauseMs);  // no busy loop on a lasting error
      }
      continue;
    }
    // Another user's process must never receive this user's window messages.
    if (!pw::PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    std::vector<std::shared_ptr<Client>> ended;
    {
      platform::MutexLock lock(s.mu);
      for (auto it = s.clients.begin(); it != s.clients.end();) {
        if ((*it)->done.load()) {
          ended.push_back(*it);
          it = s.clients.erase(it);
        } else {
          ++it;
        }
      }
      auto c = std::make_shared<Client>(fd);
      s.clients.push_back(c);
      c->thread = std::thread(&CHookPassive::ClientMain, sp, c);
    }
    for (auto& c : ended) c->thread.join();
  }
}

void CHookPassive::ClientMain(std::shared_ptr<State> sp, std::shared_ptr<Client> c) {
  State& s = *sp;
  pw::HWND current = nullptr;
  std::weak_ptr<State> weak = sp;
  for (;;) {
    HookPipeRecord r;
    if (hook_socket::ReadRecord(c->fd, s.stop_fd, &r) != hook_socket::ReadResult::kRecord) break;
    const pw::HWND w = HookWindowOf(r.window);
    if (r.command == kHookAdd) {
      platform::MutexLock lock(s.mu);
      if (current != nullptr) s.Leave(c, current);
      current = nullptr;
      int result = 0;
      auto found = s.watchers.find(w);
      if (found == s.watchers.end() || found->second.empty()) {
        // The forwarding handler queues and returns: the window's thread never waits here.
        HookHandler forward = [weak](pw::HWND hwnd, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) -> pw::LRESULT {
          auto st = weak.lock();
          if (!st) return 1;
          platform::MutexLock l(st->mu);
          auto it = st->watchers.find(hwnd);
          if (it == st->watchers.end()) return 1;
          HookPipeRecord m;
          m.command = kHookMessage;
          m.window = HookWindowValue(hwnd);
          m.message = msg;
          m.wparam = static_cast<uint64_t>(wp);
          m.lparam = static_cast<int64_t>(lp);
          for (const auto& [client, receiving] : it->second) {
            if (receiving) st->Push(m, client);
          }
          return 1;
        };
        result = s.hook_window != nullptr ? s.hook_window->Hook(w, forward, nullptr) : -1;
      }
      HookPipeRecord reply;
      reply.command = kHookAdd;
      reply.result = result;
      reply.window = r.window;
      s.Push(reply, c);
      if (result == 0) {
        s.watchers[w][c] = true;
        current = w;
      }
    } else if (r.command == kHookRemove) {
      platform::MutexLock lock(s.mu);
      if (auto it = s.watchers.find(w); it != s.watchers.end()) {
        if (auto me = it->second.find(c); me != it->second.end()) me->second = false;
      }
      HookPipeRecord reply;
      reply.command = kHookRemove;
      reply.window = r.window;
      s.Push(reply, c);
    }
  }
  {
    platform::MutexLock lock(s.mu);
    if (current != nullptr) s.Leave(c, current);
    s.Drop(c);
  }
  ::shutdown(c->fd, SHUT_RDWR);
  c->done.store(true);
}

void CHookPassive::WriterMain(std::shared_ptr<State> sp) {
  State& s = *sp;
  for (;;) {
    std::deque<State::Item> batch;
    {
      platform::MutexLock lock(s.mu);
      s.queue_cv.Wait(lock, [&]() REQUIRES(s.mu) { return s.stopping.load() || !s.queue.empty(); });
      if (s.queue.empty()) return;
      batch.swap(s.queue);
    }
    for (const State::Item& item : batch) {
      {
        platform::MutexLock lock(s.mu);
        if (item.to->dropped) continue;
        if (item.record.command == kHookMessage) {
          // A remove stops a client's records at once, also those already queued.
          auto it = s.watchers.find(HookWindowOf(item.record.window));
          if (it == s.watchers.end()) continue;
          auto me = it->second.find(item.to);
          if (me == it->second.end() || !me->second) continue;
        }
      }
      // Written outside the lock, so a slow client never holds up a window's thread.
      if (!hook_socket::WriteRecord(item.to->fd, item.record)) {
        ::shutdown(item.to->fd, SHUT_RDWR);
        platform::MutexLock lock(s.mu);
        s.Drop(item.to);
      }
    }
  }
}

void CHookPassive::Stop() {
  State& s = *s_;
  if (!s.running.load()) return;
  {
    platform::MutexLock lock(s.mu);
    s.stopping.store(true);
  }
  const uint64_t one = 1;
  (void)::write(s.stop_fd, &one, sizeof one);
  s.queue_cv.NotifyAll();
  s.acceptor.join();
  std::list<std::shared_ptr<Client>> clients;
  {
    platform::MutexLock lock(s.mu);
    clients = s.clients;
  }
  for (auto& c : clients) {
    ::shutdown(c->fd, SHUT_RDWR);
    c->thread.join();  // a client thread takes the lock to leave its window
  }
  s.writer.join();
  {
    platform::MutexLock lock(s.mu);
    s.clients.clear();
    s.queue.clear();
  }
  ::close(s.listen_fd);
  s.listen_fd = -1;
  ::unlink(s.path.c_str());
  s.running.store(false);
}

}  // namespace sarnovel
