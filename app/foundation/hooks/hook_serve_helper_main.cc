// The other process of the hook pipe tests.
//
//   hook_serve_helper serve      serves hooks for two windows of its own; prints
//                                "<pid> <window a> <window b>" and then obeys lines on stdin:
//                                "send <window> <message> <wparam> <lparam>" (answered "sent"),
//                                "quit"
//   hook_serve_helper intrude <socket> <window>
//                                as uid 65534: connects, asks to hook the window and exits 0
//                                when refused (no reply), 1 when a reply came, 2 when it could
//                                not even connect
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/hooks/hook_socket.h"
#include "app/foundation/hooks/hook_window.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"

namespace pw = sarnovel::platform;

namespace {

int Intrude(const char* path, const char* window) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
  const int fd = sarnovel::hook_socket::Connect(path);
  if (fd < 0) return 2;
  sarnovel::HookPipeRecord add;
  add.window = std::strtoull(window, nullptr, 10);
  if (!sarnovel::hook_socket::WriteRecord(fd, add)) return 0;  // already closed on us
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return 1;  // neither closed nor answered: not refused
  char buf[64];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n <= 0 ? 0 : 1;
}

uint64_t Value(pw::HWND w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc == 4 && std::string(argv[1]) == "intrude") return Intrude(argv[2], argv[3]);
  if (argc != 2 || std::string(argv[1]) != "serve") return 64;

  sarnovel::MainThreadDispatcher::Instance();
  pw::testing::TestWindow a, b;
  const auto keep_open = [](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
    if (m == pw::WM_CLOSE) return 0;  // the tests send it; the window stays
    return std::nullopt;
  };
  a.SetHandler(keep_open);
  b.SetHandler(keep_open);
  sarnovel::CHookWindow hooks;
  hooks.Serve();
  std::printf("%d %llu %llu\n", static_cast<int>(::getpid()), static_cast<unsigned long long>(Value(a.hwnd())),
              static_cast<unsigned long long>(Value(b.hwnd())));
  std::fflush(stdout);

  std::string pending;
  bool ended = false;
  pw::WatchDescriptor(0, [&] {
    if (ended) return;
    char buf[512];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
      ended = true;  // the test is gone
      pw::PostQuitMessage(0);
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      std::string verb;
      line >> verb;
      if (verb == "send") {
        unsigned long long w = 0, wp = 0;
        unsigned msg = 0;
        long long lp = 0;
        line >> w >> msg >> wp >> lp;
        pw::SendMessageW(reinterpret_cast<pw::HWND>(static_cast<uintptr_t>(w)), msg, static_cast<pw::WPARAM>(wp),
                         static_cast<pw::LPARAM>(lp));
        std::printf("sent\n");
        std::fflush(stdout);
      } else if (verb == "quit") {
        pw::PostQuitMessage(0);
      }
    }
  });
  pw::MSG msg;
  while (pw::GetMessageW(&msg, nullptr, 0, 0) > 0) pw::DispatchMessageW(&msg);
  pw::UnwatchDescriptor(0);
  hooks.StopServing();
  return 0;
}
