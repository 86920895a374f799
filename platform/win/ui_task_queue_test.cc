/*
 * Checks the hand-off of tasks to an owning thread: order, wake coalescing, cancelling,
 * containment of exceptions, closing, bounded runs and failed wakes. Most tests post through a
 * window whose handler calls RunPending, then pump messages on the test thread, which is the
 * owning thread. Two use a window without that handler, so posted tasks stay queued until the test
 * itself runs or drops them. The last one runs its own message loop on a second thread and is
 * woken by thread messages instead.
 */
#include "platform/win/ui_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

using testing::PumpPending;
using testing::PumpUntil;
using testing::TestWindow;

constexpr UINT kRunTasks = WM_APP + 7;

// A window whose procedure runs the queue on its wake message, counting the wakes.
struct QueueWindow {
  QueueWindow() : queue(window.hwnd(), kRunTasks) {
    // The handler captures `this`, so a QueueWindow must stay at one address.
    window.SetHandler([this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg != kRunTasks) return std::nullopt;
      ++wakes;
      queue.RunPending();
      return 0;
    });
  }
  // Declared before `queue`, which needs its handle; in destruction the queue therefore closes
  // before the window goes.
  TestWindow window;
  UiTaskQueue queue;
  int wakes = 0;
};

TEST(UiTaskQueueTest, TasksFromManyThreadsRunOnTheOwningThreadInEachPostersOrder) {
  QueueWindow w;
  const DWORD ui = GetCurrentThreadId();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::map<int, std::vector<int>> got;
  // Only this counter is atomic: it records tasks that ran on the wrong thread, while `got` and
  // `ran` rely on all tasks running on the owning thread.
  std::atomic<int> off_thread{0};
  int ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ASSERT_NE(w.queue.Post([&, t, i] {
          if (GetCurrentThreadId() != ui) ++off_thread;
          got[t].push_back(i);
          ++ran;
        }),
                  0u);
      }
    });
  }
  // Nothing pumps until all 1200 posts are in, so the wake sent by the first post serves the
  // others too.
  for (auto& p : posters) p.join();
  PumpUntil([&] { return ran == kThreads * kPerThread; });
  EXPECT_EQ(off_thread, 0);
  for (auto& [t, seq] : got) {
    ASSERT_EQ(seq.size(), size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seq[i], i) << "poster " << t;
  }
  // Wakes coalesce: far fewer messages than tasks (one per empty-to-busy edge).
  EXPECT_LT(w.wakes, kThreads * kPerThread);
}

TEST(UiTaskQueueTest, ACancelledTaskNeverRunsAndTheOthersDo) {
  QueueWindow w;
  std::vector<int> ran;
  w.queue.Post([&] { ran.push_back(1); });
  const auto second = w.queue.Post([&] { ran.push_back(2); });
  w.queue.Post([&] { ran.push_back(3); });
  EXPECT_TRUE(w.queue.Cancel(second));
  EXPECT_FALSE(w.queue.Cancel(second));
  PumpPending();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  // Ids count up from 1 in a fresh queue, so this is the first task posted.
  const auto first = UiTaskQueue::TaskId{1};
  EXPECT_FALSE(w.queue.Cancel(first));  // already ran
}

TEST(UiTaskQueueTest, AThrowingTaskIsContainedAndTheNextOneRuns) {
  QueueWindow w;
  bool after = false;
  w.queue.Post([] { throw std::runtime_error("broken task"); });
  // Not a std::exception, so it reaches the catch-all handler where the previous task reaches the
  // typed one.
  w.queue.Post([] { throw 7; });
  w.queue.Post([&] { after = true; });
  PumpPending();
  EXPECT_TRUE(after);
  EXPECT_EQ(w.queue.PendingCount(), 0u);
}

TEST(UiTaskQueueTest, AClosedQueueDropsWhatWaitsAndRefusesNewTasks) {
  QueueWindow w;
  auto owned = std::make_shared<int>(0);
  bool ran = false;
  w.queue.Post([&ran, owned] { ran = true; });
  // Refused for being empty; the queue is still open here.
  EXPECT_EQ(w.queue.Post(nullptr), 0u);
  w.queue.Close();
  EXPECT_EQ(owned.use_count(), 1);  // the dropped task's captures are freed at once
  EXPECT_EQ(w.queue.Post([&] { ran = true; }), 0u);
  // The wake posted before Close still arrives, and RunPending finds nothing to run.
  PumpPending();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(w.queue.IsClosed());
}

TEST(UiTaskQueueTest, ATaskPostedByATaskWaitsForTheNextWake) {
  QueueWindow w;
  std::vector<int> ran;
  w.queue.Post([&] {
    ran.push_back(1);
    // RunPending cleared the wake flag before running this batch, so this post sends a fresh wake
    // message.
    w.queue.Post([&] { ran.push_back(2); });
    EXPECT_EQ(ran.size(), 1u);
  });
  PumpUntil([&] { return ran.size() == 2; });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(UiTaskQueueTest, ABoundedRunLeavesTheRestForTheNextWake) {
  TestWindow window;
  UiTaskQueue queue(window.hwnd(), kRunTasks);
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) queue.Post([&ran, i] { ran.push_back(i); });
  // Called directly, as this window has no handler that would run the queue. Four of the five
  // tasks move into the batch and the fifth stays.
  EXPECT_EQ(queue.RunPending(4), 4u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(queue.PendingCount(), 1u);
  EXPECT_EQ(queue.RunPending(4), 1u);
  EXPECT_EQ(ran.size(), 5u);
}

TEST(UiTaskQueueTest, ARefusingPostTakesTheTaskBackWhenTheWakeCannotBePosted) {
  TestWindow window;
  UiTaskQueue queue(window.hwnd(), kRunTasks);
  auto owned = std::make_shared<int>(0);
  PumpPending();  // an empty thread queue, so one message fills it
  SetPostedMessageLimitForTesting(1);
  ASSERT_TRUE(PostMessageW(window.hwnd(), WM_APP + 99, 0, 0));  // the queue is full now
  // The wake fails, so the entry just appended is taken off and its captured copy of `owned`
  // freed, bringing the use count back to 1.
  EXPECT_EQ(queue.PostOrRefuse([owned] {}), 0u);
  EXPECT_EQ(queue.PendingCount(), 0u);
  EXPECT_EQ(owned.use_count(), 1);
  EXPECT_NE(queue.Post([owned] {}), 0u);  // a plain post keeps it for a later wake
  EXPECT_EQ(queue.PendingCount(), 1u);
  SetPostedMessageLimitForTesting(0);
  // This wake succeeds and covers the task kept by the plain post as well, hence two pending.
  EXPECT_NE(queue.PostOrRefuse([] {}), 0u);
  EXPECT_EQ(queue.PendingCount(), 2u);
  PumpPending();
}

TEST(UiTaskQueueTest, AThreadQueueWakesThroughAThreadMessage) {
  std::atomic<DWORD> tid{0};
  std::atomic<bool> stop{false};
  std::unique_ptr<UiTaskQueue> queue;
  std::atomic<bool> ready{false};
  std::vector<int> ran;
  std::thread owner([&] {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // make this thread's queue
    tid = GetCurrentThreadId();
    queue = std::make_unique<UiTaskQueue>(tid.load(), kRunTasks);
    // Set last: once the test thread sees it, `queue` is built and may be used.
    ready = true;
    // The stopping task runs inside RunPending, so `stop` is seen before the loop would block
    // again.
    while (!stop && GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == kRunTasks && m.hwnd == nullptr) queue->RunPending();
    }
  });
  while (!ready) std::this_thread::yield();
  std::atomic<int> count{0};
  for (int i = 0; i < 5; ++i)
    queue->Post([&, i] {
      ran.push_back(i);
      ++count;
    });
  while (count < 5) std::this_thread::yield();
  queue->Post([&] { stop = true; });
  owner.join();
  // Reading `ran` without a lock is sound only after the join.
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace sarnovel::platform
