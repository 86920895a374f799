#include "app/foundation/hooks/hook_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/hooks/hook_socket.h"
#include "app/foundation/hooks/hook_window.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/test_window.h"

extern char** environ;

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::PumpUntil;
using pw::testing::TestWindow;

constexpr pw::UINT kPipeProbe = pw::WM_USER + 21;

struct Call {
  std::string who;
  pw::DWORD thread;
  pw::HWND window;
  pw::UINT message;
  pw::WPARAM wparam;
  pw::LPARAM lparam;
  bool task_waiting;  // another UI-thread task was already queued while this one ran
};

// Calls recorded on the UI thread.
class Calls {
 public:
  HookHandler Handler(std::string who, pw::HWND target, bool look_for_next_task = false) {
    return
        [this, who, target, look_for_next_task](pw::HWND w, pw::UINT m, pw::WPARAM wp, pw::LPARAM lp) -> pw::LRESULT {
          bool waiting = false;
          if (look_for_next_task) {
            pw::MSG msg;
            if (m == pw::WM_CLOSE) {
              // Queued: the reader goes on at once, so the next task shows up while this one runs.
              for (int i = 0; i < 500 && !waiting; ++i) {
                waiting = pw::PeekMessageW(&msg, target, WM_MAIN_THREAD_TASK, WM_MAIN_THREAD_TASK, pw::PM_NOREMOVE);
                if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
            } else {
              // Synchronous: the reader waits, so nothing more can be queued meanwhile.
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              waiting = pw::PeekMessageW(&msg, target, WM_MAIN_THREAD_TASK, WM_MAIN_THREAD_TASK, pw::PM_NOREMOVE);
            }
          }
          std::lock_guard lock(mu_);
          calls_.push_back({who, pw::GetCurrentThreadId(), w, m, wp, lp, waiting});
          return 1;
        };
  }
  std::vector<Call> Get() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  size_t Count(const std::string& who, pw::UINT message) {
    size_t n = 0;
    for (const Call& c : Get()) n += c.who == who && c.message == message;
    return n;
  }
  bool WaitFor(const std::string& who, pw::UINT message, size_t n = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PumpUntil([&] { return Count(who, message) >= n || std::chrono::steady_clock::now() > end; });
    return Count(who, message) >= n;
  }

 private:
  std::mutex mu_;
  std::vector<Call> calls_;
};

// The UI thread's task target, as the dialog-window base provides it.
class TaskTarget {
 public:
  TaskTarget() {
    window_.SetHandler([](pw::HWND h, pw::UINT m, pw::WPARAM w, pw::LPARAM l) -> std::optional<pw::LRESULT> {
      if (m != WM_MAIN_THREAD_TASK) return std::nullopt;
      MainThreadDispatcher::Instance().OnMessage(h, m, w, l);
      return 0;
    });
    MainThreadDispatcher::Instance().SetTargetWindow(window_.hwnd());
  }
  ~TaskTarget() { MainThreadDispatcher::Instance().SetTargetWindow(nullptr); }
  pw::HWND hwnd() const { return window_.hwnd(); }

 private:
  TestWindow window_;
};

std::string HelperPath() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/')) + "/hook_serve_helper";
}

constexpr std::chrono::milliseconds kConnectLimit{1000};

class HookPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    MainThreadDispatcher::Instance();  // the main thread is the UI thread
    pw::FolderInputs in;
    in.xdg_runtime_dir = tree_.root();  // made 0700 below
    folders_.emplace(in);
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
  }

  pid_t Spawn(std::vector<std::string> args, int* in_fd, int* out_fd) {
    int to[2] = {-1, -1}, from[2] = {-1, -1};
    if (in_fd != nullptr && ::pipe2(to, O_CLOEXEC) != 0) return -1;
    if (out_fd != nullptr && ::pipe2(from, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd != nullptr) posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    if (out_fd != nullptr) posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("XDG_RUNTIME_DIR=" + tree_.root());
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string helper = HelperPath();
    args.insert(args.begin(), helper);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (in_fd != nullptr) {
      ::close(to[0]);
      *in_fd = to[1];
    }
    if (out_fd != nullptr) {
      ::close(from[1]);
      *out_fd = from[0];
    }
    return pid;
  }

  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(from_child_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Starts the serving program; its two windows count as windows of its process here.
  void StartServer() {
    child_ = Spawn({"serve"}, &to_child_, &from_child_);
    ASSERT_GT(child_, 0);
    std::istringstream first(ReadLine());
    unsigned long long a = 0, b = 0;
    int pid = 0;
    first >> pid >> a >> b;
    ASSERT_EQ(child_, pid);
    a_ = reinterpret_cast<pw::HWND>(static_cast<uintptr_t>(a));
    b_ = reinterpret_cast<pw::HWND>(static_cast<uintptr_t>(b));
    const pw::DWORD child = static_cast<pw::DWORD>(child_);
    const pw::HWND wa = a_, wb = b_, gone = kNotThere;
    options_.window_process = [child, wa, wb, gone](pw::HWND w, pw::DWORD* pid_out) -> pw::DWORD {
      if (w == wa || w == wb || w == gone) {
        *pid_out = child;
        return 1;
      }
      return pw::GetWindowThreadProcessId(w, pid_out);
    };
  }

  void Send(pw::HWND w, pw::UINT m, pw::WPARAM wp, pw::LPARAM lp) {
    const std::string line = "send " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + std::to_string(m) + " " +
                             std::to_string(wp) + " " + std::to_string(lp) + "\n";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), ::write(to_child_, line.data(), line.size()));
    ASSERT_EQ("sent", ReadLine());
  }

  std::string SocketPath() const { return tree_.root() + "/" + std::to_string(child_) + "_hookpipe"; }

  pw::testing::TempTree tree_{0700};
  std::optional<pw::testing::ScopedFolders> folders_;
  // Hooks made by the tests wait 1 s for a server; StartServer adds its windows' process.
  HookWindowOptions options_{.window_process = nullptr, .connect_limit = kConnectLimit};
  pid_t child_ = -1;
  int to_child_ = -1, from_child_ = -1;
  pw::HWND a_ = nullptr, b_ = nullptr;
  // Presented as the serving program's window, but no window there.
  const pw::HWND kNotThere = reinterpret_cast<pw::HWND>(uintptr_t{0x7654321});
};

TEST_F(HookPipeTest, WatchingAnotherProcessesWindow) {
  StartServer();
  TaskTarget target;
  Calls calls;
  const pw::DWORD ui = pw::GetCurrentThreadId();
  CHookWindow refused(options_);
  EXPECT_EQ(-1, refused.Hook(kNotThere, calls.Handler("refused", target.hwnd()), nullptr));
  EXPECT_EQ(nullptr, refused.window());

  CHookWindow watcher(options_);
  ASSERT_EQ(0, watcher.Hook(a_, calls.Handler("pre", target.hwnd(), true), calls.Handler("post", target.hwnd())));
  EXPECT_EQ(a_, watcher.window());

  Send(a_, kPipeProbe, 5, -1);
  Send(a_, pw::WM_CLOSE, 0, 0);
  Send(a_, kPipeProbe + 1, 0, 0);
  ASSERT_TRUE(calls.WaitFor("post", kPipeProbe + 1));
  ASSERT_TRUE(calls.WaitFor("post", pw::WM_CLOSE));
  // Synchronous calls keep their order; the queued WM_CLOSE may be overtaken by them.
  std::vector<std::string> sync_order;
  int close_pre = -1, close_post = -1;
  const auto all = calls.Get();
  for (size_t i = 0; i < all.size(); ++i) {
    const Call& c = all[i];
    EXPECT_EQ(ui, c.thread);
    EXPECT_EQ(a_, c.window);
    if (c.message == pw::WM_CLOSE) {
      (c.who == "pre" ? close_pre : close_post) = static_cast<int>(i);
    } else {
      sync_order.push_back(c.who + ":" + std::to_string(c.message));
    }
  }
  const std::string p = std::to_string(kPipeProbe), q = std::to_string(kPipeProbe + 1);
  EXPECT_EQ((std::vector<std::string>{"pre:" + p, "post:" + p, "pre:" + q, "post:" + q}), sync_order);
  ASSERT_GE(close_pre, 0);
  EXPECT_LT(close_pre, close_post);
  EXPECT_EQ(5u, all[0].wparam);
  EXPECT_EQ(-1, all[0].lparam);
  EXPECT_FALSE(all[0].task_waiting);         // synchronous: the reader waited for it
  EXPECT_TRUE(all[close_pre].task_waiting);  // queued: the reader went on at once

  // A second watcher of the same window; then the first one asks to stop.
  Calls second_calls;
  {
    CHookWindow second(options_);
    ASSERT_EQ(0, second.Hook(a_, second_calls.Handler("pre", target.hwnd()), nullptr));
    Send(a_, kPipeProbe + 2, 0, 0);
    ASSERT_TRUE(calls.WaitFor("pre", kPipeProbe + 2));
    ASSERT_TRUE(second_calls.WaitFor("pre", kPipeProbe + 2));
    EXPECT_EQ(1, watcher.Unhook());
    Send(a_, kPipeProbe + 3, 0, 0);
    ASSERT_TRUE(second_calls.WaitFor("pre", kPipeProbe + 3));
    pw::testing::PumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pw::testing::PumpPending();
    EXPECT_EQ(0u, calls.Count("pre", kPipeProbe + 3));
  }

  // The serving program dies: the watcher's handlers hear (null, WM_CLOSE) once.
  CHookWindow third(options_);
  ASSERT_EQ(0, third.Hook(a_, calls.Handler("third", target.hwnd()), nullptr));
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
  child_ = -1;
  // Whether or not the reader has noticed yet, a hook over the lost connection fails.
  EXPECT_EQ(-1, third.Hook(b_, calls.Handler("third-b", target.hwnd()), nullptr));
  EXPECT_EQ(a_, third.window());
  ASSERT_TRUE(calls.WaitFor("third", pw::WM_CLOSE));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pw::testing::PumpPending();
  size_t null_closes = 0;
  for (const Call& c : calls.Get()) null_closes += c.who == "third" && c.window == nullptr && c.message == pw::WM_CLOSE;
  EXPECT_EQ(1u, null_closes);
  CHookWindow fresh(options_);
  EXPECT_EQ(-1, fresh.Hook(b_, calls.Handler("fresh", target.hwnd()), nullptr));
  EXPECT_EQ(nullptr, fresh.window());
  EXPECT_EQ(0, third.Unhook());  // nothing can be written any more
}

TEST_F(HookPipeTest, ShortRecordsEndTheConnection) {
  StartServer();
  for (size_t size : {35u, 37u, 1u}) {
    SCOPED_TRACE(size);
    const int fd = hook_socket::Connect(SocketPath());
    ASSERT_GE(fd, 0);
    const std::string bytes(size, '\0');
    ASSERT_EQ(static_cast<ssize_t>(size), ::send(fd, bytes.data(), size, MSG_NOSIGNAL));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 20000));
    char buf[64];
    EXPECT_EQ(0, ::recv(fd, buf, sizeof buf, 0));  // closed, nothing answered
    ::close(fd);
  }
}

TEST_F(HookPipeTest, PeersAreChecked) {
  StartServer();
  // Let uid 65534 reach the socket, so that only the credential check stands in its way.
  ASSERT_EQ(0, ::chmod(tree_.root().c_str(), 0711));
  ASSERT_EQ(0, ::chmod(SocketPath().c_str(), 0777));
  const pid_t intruder =
      Spawn({"intrude", SocketPath(), std::to_string(reinterpret_cast<uintptr_t>(a_))}, nullptr, nullptr);
  int status = 0;
  ASSERT_EQ(intruder, ::waitpid(intruder, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: answered, 2: could not connect";
  ASSERT_EQ(0, ::chmod(tree_.root().c_str(), 0700));

  // A socket under process 1's name belongs to us, not to process 1: not trusted.
  const int squatter = hook_socket::Listen(tree_.root() + "/1_hookpipe");
  ASSERT_GE(squatter, 0);
  CHookActive client(kConnectLimit);
  EXPECT_FALSE(client.Start(nullptr, HookPipeName(1)));
  EXPECT_FALSE(client.IsConnected());
  ::close(squatter);
}

TEST_F(HookPipeTest, NoServerMeansNotConnectedAndNoLateConnection) {
  const uint32_t me = static_cast<uint32_t>(::getpid());
  CHookActive client(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Start(nullptr, HookPipeName(me)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The reader was stopped with Start: a server appearing now gets no connection.
  const int listener = hook_socket::Listen(tree_.root() + "/" + std::to_string(me) + "_hookpipe");
  ASSERT_GE(listener, 0);
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(0, ::poll(&p, 1, 600));
  ::close(listener);
  HookPipeRecord add;
  EXPECT_TRUE(client.Send(add, nullptr, nullptr));  // not connected: not hooked
  client.Stop();
}

// One record from a raw client socket, waiting at most `ms`; nullopt on time-out or end.
std::optional<HookPipeRecord> ReadRaw(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return std::nullopt;
  char buf[64];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  return DecodeHookRecord(std::string_view(buf, static_cast<size_t>(n)));
}

// The protocol promises a client the reply to its add before any message record of the
// window; records queued earlier for other watchers are not its records. Here the first watcher
// stops reading, so the server's writer waits on it (up to its 2000 ms limit) while records for
// it pile up; a second client adds the window meanwhile.
TEST_F(HookPipeTest, AnAddReplyComesBeforeRecordsQueuedEarlier) {
  TestWindow window;
  CHookWindow server;
  ASSERT_TRUE(server.Serve());
  const std::string path = tree_.root() + "/" + std::to_string(::getpid()) + "_hookpipe";
  HookPipeRecord add;
  add.window = reinterpret_cast<uintptr_t>(window.hwnd());

  const int stalled = hook_socket::Connect(path);
  ASSERT_GE(stalled, 0);
  ASSERT_TRUE(hook_socket::WriteRecord(stalled, add));
  const auto first_reply = ReadRaw(stalled, 10000);
  ASSERT_TRUE(first_reply);
  ASSERT_EQ(first_reply->command, kHookAdd);
  ASSERT_EQ(first_reply->result, 0);
  // Far more records than a socket queues: the writer blocks on the stalled client.
  for (int i = 0; i < 2000; ++i) pw::SendMessageW(window.hwnd(), kPipeProbe, static_cast<pw::WPARAM>(i), 0);

  const int late = hook_socket::Connect(path);
  ASSERT_GE(late, 0);
  ASSERT_TRUE(hook_socket::WriteRecord(late, add));
  const auto reply = ReadRaw(late, 20000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, kHookAdd) << "message " << reply->message << " wParam " << reply->wparam;
  EXPECT_EQ(reply->result, 0);
  EXPECT_EQ(reply->window, add.window);
  // Messages after the add reach the late client, in order and nothing from before.
  pw::SendMessageW(window.hwnd(), kPipeProbe + 1, 7, 0);
  const auto next = ReadRaw(late, 20000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->command, kHookMessage);
  EXPECT_EQ(next->message, kPipeProbe + 1);
  EXPECT_EQ(next->wparam, 7u);

  // The stalled client was dropped at its write limit and what was queued for it went with it:
  // it finds fewer records than were sent, then the end of the connection.
  int received = 0;
  while (const auto r = ReadRaw(stalled, 5000)) {
    EXPECT_EQ(r->message, kPipeProbe);
    ++received;
  }
  EXPECT_LT(received, 2000);
  char byte;
  EXPECT_EQ(0, ::recv(stalled, &byte, 1, MSG_DONTWAIT));
  ::close(stalled);
  ::close(late);
  server.StopServing();
}

// Stop must return however the reader's end and the start of Stop's loop fall.
TEST_F(HookPipeTest, StopReturnsInEveryOrdering) {
  TestWindow window;
  for (int round = 0; round < 25; ++round) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(order);
      CHookWindow server;
      server.Serve();
      CHookActive client(kConnectLimit);
      ASSERT_TRUE(client.Start(window.hwnd(), HookPipeName(static_cast<uint32_t>(::getpid()))));
      std::atomic<int> calls{0};
      HookPipeRecord add;
      add.window = reinterpret_cast<uintptr_t>(window.hwnd());
      ASSERT_FALSE(client.Send(
          add,
          [&](pw::HWND, pw::UINT, pw::WPARAM, pw::LPARAM) -> pw::LRESULT {
            ++calls;
            return 1;
          },
          nullptr));
      pw::SendMessageW(window.hwnd(), kPipeProbe, 0, 0);
      if (order == 0) {
        // The reader ends before Stop starts.
        server.StopServing();
        PumpUntil([&] { return !client.IsConnected(); });
        client.Stop();
      } else if (order == 1) {
        // Stop while the reader waits for records.
        client.Stop();
        server.StopServing();
      } else {
        // The reader ends while Stop is on its way.
        std::thread ender([&] { server.StopServing(); });
        client.Stop();
        ender.join();
      }
      EXPECT_FALSE(client.IsConnected());
    }
  }
}

}  // namespace
}  // namespace sarnovel
