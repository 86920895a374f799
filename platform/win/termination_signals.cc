#include "platform/win/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/win/message_queue.h"

namespace sarnovel::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no instance is started.
std::atomic<int> g_write_fd{-1};

void OnSignal(int number) {
  const int saved = errno;
  const int fd = g_write_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: with the pipe full, the UI thread has signals enough to act on.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void RestoreDefaults() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace

bool TerminationSignals::Start(UiTaskQueue& queue, std::function<void(int)> on_signal) {
  if (started() || !on_signal) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  int expected = -1;
  if (!g_write_fd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  queue_ = &queue;
  on_signal_ = std::make_shared<std::function<void(int)>>(std::move(on_signal));
  read_fd_ = fds[0];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) {
    if (::sigaction(number, &action, nullptr) != 0) {
      Stop();
      return false;
    }
  }
  WatchDescriptor(read_fd_, [this] { ReadPipe(); });
  return true;
}

void TerminationSignals::ReadPipe() {
  unsigned char numbers[16];
  ssize_t got;
  while ((got = ::read(read_fd_, numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      const int number = numbers[i];
      // Through the queue: the wait that read the pipe may be any loop's, even inside a paint.
      queue_->Post([weak = std::weak_ptr(on_signal_), number] {
        if (const auto callback = weak.lock()) (*callback)(number);
      });
    }
  }
}

void TerminationSignals::Stop() {
  if (!started()) return;
  RestoreDefaults();
  UnwatchDescriptor(read_fd_);
  const int write_fd = g_write_fd.exchange(-1);
  if (write_fd >= 0) ::close(write_fd);
  ::close(read_fd_);
  read_fd_ = -1;
  queue_ = nullptr;
  on_signal_ = nullptr;
}

}  // namespace sarnovel::platform
