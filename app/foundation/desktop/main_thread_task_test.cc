/*
 * Checks when, where and in what order tasks posted through an owner object run on the UI thread.
 * A post normally becomes a WM_MAIN_THREAD_TASK message to the dispatcher's target window, whose
 * handler passes it to OnMessage, which runs the task. PumpPending and PumpUntil drain the queue,
 * so a test controls when delivery can happen. The dispatcher is one shared instance, so the
 * fixture detaches its target before and after each test.
 */
#include "app/foundation/desktop/main_thread_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::PumpPending;
using pw::testing::PumpUntil;
using pw::testing::TestWindow;

// A window that receives tasks the way the dialog-window base does.
class ReceivingWindow {
 public:
  ReceivingWindow() {
    window_.SetHandler([](pw::HWND hwnd, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) -> std::optional<pw::LRESULT> {
      // Flush releases asynchronous tasks that were posted before this window became the target.
      // The message then falls through to nullopt instead of being answered here.
      if (msg == pw::WM_INITDIALOG) MainThreadDispatcher::Instance().Flush();
      if (msg == WM_MAIN_THREAD_TASK) {
        MainThreadDispatcher::Instance().OnMessage(hwnd, msg, w, l);
        return 0;
      }
      return std::nullopt;
    });
  }
  pw::HWND hwnd() const { return window_.hwnd(); }
  TestWindow& window() { return window_; }

 private:
  TestWindow window_;
};

class MainThreadTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThreadDispatcher::Instance();  // this (the main) thread is the UI thread
    MainThreadDispatcher::Instance().SetTargetWindow(nullptr);
  }
  // The target windows are locals of the test bodies and are gone by now, so the shared dispatcher
  // must not keep their handles.
  void TearDown() override { MainThreadDispatcher::Instance().SetTargetWindow(nullptr); }
};

TEST_F(MainThreadTaskTest, TheFirstOwnerAndTaskTakeIdsOneAndTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where the counter starts
  // The child process reports through its exit code: 0 only when the owner has id 1 and the task
  // id 2, so owners and tasks draw from the same sequence. std::exit skips the destructor of the
  // local owner, so the pending task is not run on the way out.
  EXPECT_EXIT(
      {
        CMgrMainThreadTask owner;
        int32_t task = owner.PostFunction([](int32_t, uintptr_t, uintptr_t) {}, 0, 0, 0, false);
        std::exit(owner.GetOwnerId() == 1 && task == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MainThreadTaskTest, AsyncPostsWaitForTheTargetAndArriveGroupedByOwner) {
  std::string trace;
  CMgrMainThreadTask first;
  CMgrMainThreadTask second;
  // Each call builds a callable that keeps its label and appends label, value and a semicolon, so
  // label "b" with value 1 adds "b1;".
  auto note = [&trace](const char* what) {
    return [&trace, what](int32_t value, uintptr_t, uintptr_t) { trace += what + std::to_string(value) + ";"; };
  };
  // The posts go out as b1, a1, b2, a2. The expected "a1;a2;b1;b2;" therefore cannot come from
  // posting order; it shows that tasks are grouped by owner and keep their order within each
  // owner.
  second.PostFunction(note("b"), 1, 0, 0, false);
  first.PostFunction(note("a"), 1, 0, 0, false);
  second.PostFunction(note("b"), 2, 0, 0, false);
  first.PostFunction(note("a"), 2, 0, 0, false);
  PumpPending();
  EXPECT_EQ(trace, "");
  EXPECT_EQ(first.GetPendingCount(), 2);

  ReceivingWindow target;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  PumpPending();
  EXPECT_EQ(trace, "") << "held back until the target initialises";
  // Setting the target alone releases nothing. This message makes the window's handler call Flush,
  // and the pump after it delivers whatever is still queued.
  pw::SendMessageW(target.hwnd(), pw::WM_INITDIALOG, 0, 0);
  PumpPending();
  EXPECT_EQ(trace, "a1;a2;b1;b2;");
  EXPECT_EQ(first.GetPendingCount(), 0);
  EXPECT_EQ(second.GetPendingCount(), 0);
}

TEST_F(MainThreadTaskTest, SyncPostOnTheUiThreadWithoutTargetRunsAtOnce) {
  CMgrMainThreadTask owner;
  int ran = 0;
  // The last argument asks for a synchronous post. Waiting for a message here would block the
  // thread that has to deliver it, so the task runs inside PostFunction, and its id is already
  // finished on return.
  int32_t id = owner.PostFunction([&](int32_t v, uintptr_t, uintptr_t) { ran += v; }, 5, 0, 0, true);
  EXPECT_EQ(ran, 5);
  EXPECT_FALSE(owner.IsPending(id));
  EXPECT_EQ(owner.GetPendingCount(), 0);
}

TEST_F(MainThreadTaskTest, SyncPostFromAWorkerWaitsForTheTargetThenRunsOnTheUiThread) {
  CMgrMainThreadTask owner;
  const pw::DWORD ui = pw::GetCurrentThreadId();
  std::atomic<pw::DWORD> ran_on{0};
  const auto start = std::chrono::steady_clock::now();
  // The async launch policy forces a real second thread. A deferred call would report a deferred
  // status instead of a timeout, and would run the post on the UI thread inside get().
  auto posted = std::async(std::launch::async, [&] {
    owner.PostFunction([&](int32_t, uintptr_t, uintptr_t) { ran_on = pw::GetCurrentThreadId(); }, 0, 0, 0, true);
  });
  EXPECT_EQ(posted.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout) << "blocks without target";
  ReceivingWindow target;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  // The worker stays blocked until this thread handles its task, so the messages must be pumped
  // before get(); calling get() first would deadlock. No WM_INITDIALOG is sent here, so a waiting
  // synchronous post needs only a target, unlike the held asynchronous ones.
  PumpUntil([&] { return posted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  posted.get();
  EXPECT_EQ(ran_on.load(), ui);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(owner.GetPendingCount(), 0);
}

TEST_F(MainThreadTaskTest, CancelledAndClearedTasksNeverRun) {
  ReceivingWindow target;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  CMgrMainThreadTask owner;
  int ran = 0;
  auto count = [&ran](int32_t, uintptr_t, uintptr_t) { ++ran; };
  int32_t cancelled = owner.PostFunction(count, 0, 0, 0, false);
  owner.PostFunction(count, 0, 0, 0, false);
  // Cancelling takes effect at once: the pending count drops from 2 to 1 before any message is
  // pumped, and the pump then runs just the other task.
  owner.Cancel(cancelled);
  EXPECT_FALSE(owner.IsPending(cancelled));
  EXPECT_EQ(owner.GetPendingCount(), 1);
  PumpPending();
  EXPECT_EQ(ran, 1);
  // Cleared while their messages are queued: the messages must not touch freed items.
  owner.PostFunction(count, 0, 0, 0, false);
  owner.PostFunction(count, 0, 0, 0, false);
  EXPECT_TRUE(owner.Clear());
  EXPECT_EQ(owner.GetPendingCount(), 0);
  PumpPending();
  EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTaskTest, OnlyTheTargetWindowRunsTasks) {
  ReceivingWindow target;
  TestWindow other;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  CMgrMainThreadTask owner;
  int ran = 0;
  // Keep the message from reaching the dispatcher so the test can hand it to either window.
  target.window().SetHandler([](pw::HWND, pw::UINT msg, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
    // Answering the message here without calling OnMessage leaves the task pending, while the
    // window's log still records the message for replay below.
    return msg == WM_MAIN_THREAD_TASK ? std::optional<pw::LRESULT>(0) : std::nullopt;
  });
  owner.PostFunction([&](int32_t, uintptr_t, uintptr_t) { ++ran; }, 0, 0, 0, false);
  PumpPending();
  auto log = target.window().Log();
  ASSERT_FALSE(log.empty());
  const auto& m = log.back();
  ASSERT_EQ(m.msg, WM_MAIN_THREAD_TASK);
  EXPECT_EQ(m.wparam, static_cast<pw::WPARAM>(owner.GetOwnerId()));
  // The same message is replayed three times. The wrong window runs nothing and leaves the task
  // pending, the target runs it once, and the repeat finds it already completed.
  MainThreadDispatcher::Instance().OnMessage(other.hwnd(), m.msg, m.wparam, m.lparam);
  EXPECT_EQ(ran, 0);
  MainThreadDispatcher::Instance().OnMessage(target.hwnd(), m.msg, m.wparam, m.lparam);
  EXPECT_EQ(ran, 1);
  MainThreadDispatcher::Instance().OnMessage(target.hwnd(), m.msg, m.wparam, m.lparam);
  EXPECT_EQ(ran, 1) << "a completed task's message runs nothing";
}

TEST_F(MainThreadTaskTest, ADyingOwnerRunsItsPendingTasksInOrderAndLateMessagesRunNothing) {
  ReceivingWindow target;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  std::string trace;
  auto owner = std::make_unique<CMgrMainThreadTask>();
  for (int i = 1; i <= 3; ++i) {
    owner->PostFunction([&trace](int32_t v, uintptr_t, uintptr_t) { trace += std::to_string(v); }, i, 0, 0, false);
  }
  int32_t callable_task = 0;
  struct Callable : IMainThreadCallable {
    std::string* trace;
    // The third argument is ignored. The post below passes 4 and 1, so this appends "c5".
    void Run(int32_t value, uintptr_t data, uintptr_t) override { *trace += "c" + std::to_string(value + data); }
  };
  auto callable = std::make_shared<Callable>();
  callable->trace = &trace;
  callable_task = owner->Post(callable, 4, 1, 0, false);
  EXPECT_GT(callable_task, 0);
  // Nothing has been pumped yet, so the destructor itself must run all four tasks, in posting
  // order: 1, 2, 3, then the callable.
  owner.reset();
  EXPECT_EQ(trace, "123c5");
  EXPECT_EQ(callable.use_count(), 1) << "items release their callable";
  PumpPending();
  EXPECT_EQ(trace, "123c5");
}

TEST_F(MainThreadTaskTest, WorkersPostingSynchronouslyWhileTheUiThreadPostsToo) {
  ReceivingWindow target;
  MainThreadDispatcher::Instance().SetTargetWindow(target.hwnd());
  CMgrMainThreadTask owner;
  constexpr int kWorkers = 4;
  constexpr int kPerWorker = 100;
  int from_workers = 0;  // only touched on the UI thread
  int from_ui = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kPerWorker; ++i) {
        // Each post blocks until its task has run on the UI thread, so a worker has at most one
        // task outstanding.
        owner.PostFunction([&](int32_t, uintptr_t, uintptr_t) { ++from_workers; }, 0, 0, 0, true);
      }
      ++finished;
    });
  }
  int ui_posts = 0;
  // The predicate also does work: each evaluation posts one asynchronous task until 400 are out,
  // which mixes UI posts with the workers' blocking ones.
  PumpUntil([&] {
    if (ui_posts < kWorkers * kPerWorker) {
      owner.PostFunction([&](int32_t, uintptr_t, uintptr_t) { ++from_ui; }, 0, 0, 0, false);
      ++ui_posts;
    }
    return finished == kWorkers && from_ui == ui_posts && ui_posts == kWorkers * kPerWorker;
  });
  // Joining is possible only once all workers have finished. Joining earlier would stop the pump
  // while they still wait for this thread.
  for (auto& t : workers) t.join();
  EXPECT_EQ(from_workers, kWorkers * kPerWorker);
  EXPECT_EQ(from_ui, kWorkers * kPerWorker);
  EXPECT_EQ(owner.GetPendingCount(), 0);
}

}  // namespace
}  // namespace sarnovel
