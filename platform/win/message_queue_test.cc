/*
 * Checks how posted and sent messages move between threads: a post waits in the owner thread's
 * queue until a pump, GetMessageW or PeekMessageW takes it out, while a send runs the window's
 * procedure on its owner and brings the result back. Windows owned by the test thread answer only
 * while that thread pumps, so tests start the other side first and then pump until it is done.
 * BusyThreadWindow supplies an owner that serves nothing before Release, which makes time-outs,
 * full queues and ending threads repeatable. Handlers return nullopt for messages they do not
 * answer.
 */
#include "platform/win/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "platform/os/win_error.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

using testing::BusyThreadWindow;
using testing::PumpPending;
using testing::PumpUntil;
using testing::TestWindow;

// Lies in the application range that starts at WM_APP, so no system message a window receives can
// be mistaken for it.
constexpr UINT kPing = WM_APP + 1;

// wParam carries the poster's number and lParam its counter, so each thread's messages can be
// checked apart. How the threads interleave is left open.
TEST(MessageQueueTest, PostsFromManyThreadsKeepEachThreadsOrder) {
  TestWindow window;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  int received = 0;
  std::map<WPARAM, std::vector<LPARAM>> got;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessageW(window.hwnd(), kPing, t, i));
    });
  }
  // Setting the handler after the posters have started loses nothing: posts stay queued until this
  // thread pumps. The handler also runs on this thread, so got and received need no lock.
  window.SetHandler([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg != kPing) return std::nullopt;
    got[w].push_back(l);
    ++received;
    return 0;
  });
  // 4 * 500 = 2000 posts, below the queue limit of 10000 tested further down, so no post is
  // refused even if all of them arrive before pumping starts.
  PumpUntil([&] { return received == kThreads * kPerThread; });
  for (auto& t : posters) t.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads));
  for (auto& [thread, values] : got) {
    SCOPED_TRACE(thread);
    ASSERT_EQ(values.size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(values[i], i);
  }
}

TEST(MessageQueueTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsTheResult) {
  TestWindow window;
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  window.SetHandler([&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg != kPing) return std::nullopt;
    ran_on = GetCurrentThreadId();
    return static_cast<LRESULT>(w * 2);
  });
  // The send blocks its thread until the owner answers, so it needs a thread of its own. The
  // handler doubles wParam: 21 becomes 42.
  auto result = std::async(std::launch::async, [&] { return SendMessageW(window.hwnd(), kPing, 21, 0); });
  // Calling get() here without pumping would deadlock: the owner would wait for a result that only
  // its own pump can produce.
  PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(result.get(), 42);
  EXPECT_EQ(ran_on.load(), ui);
}

TEST(MessageQueueTest, SameThreadSendCallsTheProcedureDirectly) {
  TestWindow window;
  window.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    return msg == kPing ? std::optional<LRESULT>(7) : std::nullopt;
  });
  EXPECT_EQ(SendMessageW(window.hwnd(), kPing, 0, 0), 7);
  MSG msg;
  // A null window and the range 0, 0 filter nothing out, so FALSE means that the queue is empty.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "a send must not pass through the queue";
}

TEST(MessageQueueTest, WaitingSenderServesSendsMadeBackToIt) {
  TestWindow ui_window;
  ui_window.SetHandler([](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    return msg == kPing ? std::optional<LRESULT>(static_cast<LRESULT>(w + 1)) : std::nullopt;
  });
  std::promise<HWND> worker_window;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    TestWindow w;
    // The worker's window answers by sending back to the UI thread, which is blocked in its
    // own send to the worker: it must serve this call while it waits.
    w.SetHandler([&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (msg != kPing) return std::nullopt;
      return SendMessageW(ui_window.hwnd(), kPing, wp * 10, 0) * 100;
    });
    // The handle is handed over only after the handler is set, so the first send from the test
    // thread already finds it.
    worker_window.set_value(w.hwnd());
    PumpUntil([&] { return stop.load(); });
  });
  HWND target = worker_window.get_future().get();
  // The 4 goes to the worker, which sends 4 * 10 = 40 back; the UI handler adds 1 and the worker
  // returns 41 * 100 = 4100.
  EXPECT_EQ(SendMessageW(target, kPing, 4, 0), 4100);
  stop = true;
  // Wakes the worker's pump so that it tests stop again. The flag is set before the post, so the
  // woken thread sees it.
  PostMessageW(target, WM_NULL, 0, 0);
  worker.join();
}

TEST(MessageQueueTest, SendToAThreadThatEndsWithoutServingItFails) {
  BusyThreadWindow busy(nullptr, u"", /*serve_on_release=*/false);
  HWND target = busy.hwnd();
  auto sent = std::async(std::launch::async, [&] {
    LRESULT r = SendMessageW(target, kPing, 0, 0);
    // The last error belongs to the thread that made the call, so it is read here and passed out
    // with the result.
    return std::make_pair(r, GetLastError());
  });
  // Still waiting after 50 ms shows that the send is pending when the owner ends, rather than
  // failing at once.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  busy.Release();
  auto [result, error] = sent.get();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, kErrorInvalidWindowHandle);
  EXPECT_FALSE(IsWindow(target));
  EXPECT_FALSE(PostMessageW(target, kPing, 0, 0));
}

// Counts kPing on whichever thread owns the window.
TestWindow::Handler PingCounter(std::atomic<int>* pings) {
  // Holds a bare pointer, so the counter must outlive the window. Tests declare the counter first
  // for that reason.
  return [pings](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == kPing) ++*pings;
    return std::nullopt;
  };
}

// A send that times out must be withdrawn, since its caller's buffer may be gone by the time the
// owner pumps again. The untouched text proves this for the first send, the zero count for the
// second.
TEST(MessageQueueTest, SendTimeoutGivesUpAndTheCallNeverRunsLater) {
  std::atomic<int> pings{0};
  BusyThreadWindow busy(PingCounter(&pings));
  // Starts at 99 so that a result cleared on time-out can be told from one left alone.
  DWORD_PTR result = 99;
  char16_t buffer[16] = u"untouched";
  EXPECT_EQ(
      SendMessageTimeoutW(busy.hwnd(), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 100, &result), 0);
  EXPECT_EQ(GetLastError(), kErrorTimeout);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(SendMessageTimeoutW(busy.hwnd(), kPing, 0, 0, SMTO_NORMAL, 30, nullptr), 0);
  busy.Release();  // the thread now serves whatever is still waiting for it
  EXPECT_EQ(pings.load(), 0);
  EXPECT_EQ(std::u16string(buffer), u"untouched");
}

TEST(MessageQueueTest, GetMessageHonoursWindowAndRangeFiltersAndQuitComesLast) {
  TestWindow a;
  TestWindow b;
  TestWindow child(WS_CHILD, 0, a.hwnd());
  PostMessageW(b.hwnd(), kPing, 1, 0);
  PostMessageW(child.hwnd(), kPing, 2, 0);
  PostMessageW(a.hwnd(), WM_APP + 9, 3, 0);
  PostQuitMessage(5);
  MSG msg;
  // The post to b fails the window filter and the one to a fails the range, so the child's message
  // is taken ahead of an older one.
  ASSERT_TRUE(GetMessageW(&msg, a.hwnd(), kPing, kPing));
  EXPECT_EQ(msg.hwnd, child.hwnd()) << "a window filter takes the window's children too";
  // PM_NOREMOVE leaves the message queued, so the next GetMessageW returns the same one.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
  // FALSE marks WM_QUIT and ends an ordinary message loop; wParam holds the exit code given to
  // PostQuitMessage. The peek below shows that quit is delivered once.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueueTest, DispatchIgnoresWindowsOfOtherThreads) {
  std::atomic<int> pings{0};
  BusyThreadWindow busy(PingCounter(&pings), u"", /*serve_on_release=*/false);
  // Built by hand, because this thread's own queue holds no message for a window of another
  // thread.
  MSG msg{busy.hwnd(), kPing, 0, 0, 0, {}};
  EXPECT_EQ(DispatchMessageW(&msg), 0);
  busy.Release();
  EXPECT_EQ(pings.load(), 0);
}

TEST(MessageQueueTest, WakeDescriptorAndWatchedDescriptors) {
  PumpPending();  // leaves the wake descriptor drained
  int wake = GetQueueWakeFd();
  DWORD self = GetCurrentThreadId();
  // Joined at once, so the post is complete before poll looks at the descriptor.
  std::thread([self] { PostThreadMessageW(self, kPing, 0, 0); }).join();
  pollfd fd{wake, POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 1000), 1) << "a post from another thread makes the wake descriptor readable";
  MSG msg;
  // Removing this message leaves the queue empty, so the GetMessageW below can return only through
  // the pipe.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPing);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int ready_calls = 0;
  // The callback has to read the byte, or the descriptor would stay readable. Its post to a null
  // window goes to the calling thread's queue, which lets GetMessageW return.
  WatchDescriptor(pipe_fds[0], [&] {
    char c;
    ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    ++ready_calls;
    PostMessageW(nullptr, WM_APP + 2, static_cast<WPARAM>(c), 0);
  });
  std::thread([&] { ASSERT_EQ(write(pipe_fds[1], "x", 1), 1); }).join();
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_APP + 2);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('x'));
  EXPECT_EQ(ready_calls, 1);
  // Unwatched before it is closed, since the system may give the same number to a new descriptor.
  UnwatchDescriptor(pipe_fds[0]);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(MessageQueueTest, PostingToUnknownTargetsFails) {
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7777770), kPing, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidThreadId);
  // A send has no separate failure flag: its 0 could also be a handler's answer, whereas a post
  // returns FALSE.
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x7777770), kPing, 0, 0), 0);
}

// Each posted record is owned by the receiver once the post succeeds and by the sender when it
// fails; ASan reports a record either side leaks or frees twice.
TEST(MessageQueueTest, AFullQueueRefusesPostsUntilItDrains) {
  std::atomic<int> received{0};
  BusyThreadWindow busy([&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (msg != kPing) return std::nullopt;
    delete reinterpret_cast<int*>(lparam);
    ++received;
    return 0;
  });
  int accepted = 0;
  // The busy thread takes nothing out, so the loop ends when post 10001 is refused. The ASSERT_LE
  // stops it if that refusal never comes.
  for (;;) {
    auto* record = new int(accepted);
    if (!PostMessageW(busy.hwnd(), kPing, 0, reinterpret_cast<LPARAM>(record))) {
      EXPECT_EQ(GetLastError(), kErrorNotEnoughQuota);
      delete record;
      break;
    }
    ASSERT_LE(++accepted, 10000) << "the queue took more than its limit";
  }
  EXPECT_EQ(accepted, 10000);
  busy.Release();
  // Read straight after Release, which must therefore not return before the owner has served the
  // whole queue.
  EXPECT_EQ(received.load(), 10000);
}

TEST(MessageQueueTest, TheLimitCanBeLoweredAndCountsEveryKindOfPost) {
  // A destructor puts the normal limit back even when an ASSERT leaves the test early; otherwise
  // later tests would run with a limit of 3.
  struct RestoreLimit {
    ~RestoreLimit() { SetPostedMessageLimitForTesting(0); }
  } restore;
  SetPostedMessageLimitForTesting(3);
  TestWindow window;
  EXPECT_TRUE(PostMessageW(window.hwnd(), kPing, 1, 0));
  EXPECT_TRUE(PostMessageW(nullptr, kPing, 2, 0));
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kPing, 3, 0));
  // Cleared so that the quota error below must come from the refused post.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window.hwnd(), kPing, 4, 0));
  EXPECT_EQ(GetLastError(), kErrorNotEnoughQuota);
  EXPECT_FALSE(PostMessageW(nullptr, kPing, 4, 0));
  EXPECT_EQ(GetLastError(), kErrorNotEnoughQuota);
  EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), kPing, 4, 0));
  EXPECT_EQ(GetLastError(), kErrorNotEnoughQuota);

  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_TRUE(PostMessageW(window.hwnd(), kPing, 5, 0)) << "one taken out makes room for one";
  EXPECT_FALSE(PostMessageW(window.hwnd(), kPing, 6, 0));
  std::vector<WPARAM> order;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.wParam);
  // Message 1 was taken out above, and 4 and 6 were refused, so 2, 3 and 5 remain in posting
  // order.
  EXPECT_EQ(order, (std::vector<WPARAM>{2, 3, 5}));

  SetPostedMessageLimitForTesting(0);
  // Twenty posts are far more than the lowered limit of 3, so their success shows that 0 lifts it.
  // Pumping then empties the queue for the next test on this thread.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(PostMessageW(nullptr, kPing, 0, 0));
  PumpPending();
}

}  // namespace
}  // namespace sarnovel::platform
