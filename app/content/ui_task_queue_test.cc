// The host's UI task queue, driven through the host in its main window.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/content/testing/host_fixture.h"
#include "platform/sys/debug_output.h"
#include "platform/win/message_queue.h"

namespace sarnovel::content {
namespace {

using testing::HostTest;

// Attaches the host to a test window and lets the work this causes run out before the message
// counter is zeroed and the debug sink set, so a test sees only the messages and debug lines it
// causes itself.
class UiTasksTest : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeWindow());
    ASSERT_TRUE(host_->Attach(window_.get(), window_->GetRoot()));
    kit::test::RunUntilIdle();
    window_->ui_task_messages = 0;
    platform::SetDebugOutputSinkForTesting([this](std::u16string_view text) { debug_.emplace_back(text); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it must be gone before debug_ is; the limit is reset in
    // case a test stopped early with its own still set.
    platform::SetDebugOutputSinkForTesting(nullptr);
    platform::SetPostedMessageLimitForTesting(0);
  }
  std::vector<std::u16string> debug_;
};

TEST_F(UiTasksTest, FiveTasksBeforeAMessageRunAsFourThenOneOnASecondMessage) {
  std::vector<int> message_of_task;
  for (int i = 0; i < 5; ++i) {
    // Each task records the message count at the moment it runs: the first four see 1, then the
    // drain wakes again and the fifth sees 2.
    ASSERT_TRUE(impl().PostUiTask([&] { message_of_task.push_back(window_->ui_task_messages); }));
  }
  EXPECT_TRUE(message_of_task.empty());  // never inside the post
  kit::test::RunUntilIdle();
  EXPECT_EQ(message_of_task, (std::vector<int>{1, 1, 1, 1, 2}));
  EXPECT_EQ(window_->ui_task_messages, 2);
}

TEST_F(UiTasksTest, AThrowingTaskIsReportedOnceAndTheNextTasksRun) {
  const std::u16string failed = u"界面更新任务异常；已继续处理后续任务。";
  std::vector<std::u16string> seen;
  impl().PostUiTask([] { throw std::runtime_error("first"); });
  impl().PostUiTask([&] {
    seen.push_back(impl().status_text());
    // Blanked so that the same text, seen again by the fourth task, can only come from the third
    // one's throw. That one throws an int, which a handler for std::exception alone would miss.
    impl().SetStatusText(u"");
  });
  impl().PostUiTask([] { throw 7; });
  impl().PostUiTask([&] { seen.push_back(impl().status_text()); });
  kit::test::RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::u16string>{failed, failed}));
  EXPECT_EQ(debug_, (std::vector<std::u16string>(2, u"Sarnovel: UI task failed; continuing queued work.\n")));
  EXPECT_EQ(Find(u"status_message")->GetWindowText(true), failed);
}

TEST_F(UiTasksTest, ARefusedPostDropsTheTaskAndLeavesTheQueueAsItWas) {
  int ran = 0;
  // The window's message queue is full: the wake of the first task cannot be posted.
  platform::SetPostedMessageLimitForTesting(1);
  // With the limit at one, this unrelated message takes the only place, so the wake that the next
  // post needs is refused.
  ASSERT_TRUE(platform::PostMessageW(window_->GetHwnd(), platform::WM_APP + 99, 0, 0));
  auto owned = std::make_shared<int>(0);
  EXPECT_FALSE(impl().PostUiTask([&ran, owned] { ran += 100; }));
  // Back to one owner: the refused task and its captures were freed during the call, not left
  // waiting in the queue.
  EXPECT_EQ(owned.use_count(), 1);
  EXPECT_FALSE(impl().PostUiTask(nullptr));
  platform::SetPostedMessageLimitForTesting(0);
  kit::test::RunUntilIdle();
  EXPECT_EQ(window_->ui_task_messages, 0);
  EXPECT_EQ(ran, 0);
  // The earlier refusal must not leave the queue closed or holding the old task: only this one
  // runs, so ran ends at 1 and not 101.
  ASSERT_TRUE(impl().PostUiTask([&] { ran += 1; }));
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, 1);
}

TEST_F(UiTasksTest, PostsAreRefusedOnceTheWindowIsGoneOrTheQueueClosed) {
  int ran = 0;
  // The test closes nothing itself; losing the window must be enough for both the post and the
  // wake to be refused.
  platform::DestroyWindow(window_->GetHwnd());
  EXPECT_FALSE(impl().PostUiTask([&] { ++ran; }));
  EXPECT_FALSE(impl().WakeUiThread());
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, 0);
}

TEST_F(UiTasksTest, ShutdownBetweenTwoTasksDropsTheRestAndRefusesNewTasks) {
  std::vector<int> ran;
  impl().PostUiTask([&] { ran.push_back(1); });
  impl().PostUiTask([&] {
    ran.push_back(2);
    // Tasks 3 and 4 belong to the same batch of four as this one, so the shutdown has to stop a
    // batch already running, not just the later message that would bring task 5.
    EXPECT_TRUE(impl().BeginShutdownSessions());
  });
  impl().PostUiTask([&] { ran.push_back(3); });
  impl().PostUiTask([&] { ran.push_back(4); });
  impl().PostUiTask([&] { ran.push_back(5); });
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(impl().PostUiTask([&] { ran.push_back(6); }));
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(UiTasksTest, ADrainEnteredFromATaskReturnsAtOnce) {
  std::vector<int> ran;
  impl().PostUiTask([&] {
    ran.push_back(1);
    // Re-enters the drain twice, directly and through pumped messages. Task 2 must wait for this
    // task to end, which is why -1 comes before 2 in the expected order.
    host_->DrainUiTasks();  // a task pumping messages
    kit::test::RunUntilIdle();
    ran.push_back(-1);
  });
  impl().PostUiTask([&] { ran.push_back(2); });
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, -1, 2}));
}

TEST_F(UiTasksTest, TasksFromFourThreadsRunOnTheUiThreadInEachPostersOrder) {
  const std::thread::id ui = std::this_thread::get_id();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::map<int, std::vector<int>> got;
  // A plain int, like the map above, because the tasks that touch them are expected to run on the
  // UI thread alone; `refused` is atomic since the posting threads count it.
  int off_thread = 0;
  std::atomic<int> refused{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const bool posted = impl().PostUiTask([&, t, i] {
          off_thread += std::this_thread::get_id() != ui;
          got[t].push_back(i);
        });
        if (!posted) ++refused;
      }
    });
  }
  int total = 0;
  // Pumps while the posters are still running, so posts and drains overlap, and stops once all
  // 2000 tasks have run.
  EXPECT_TRUE(kit::test::RunUntil(
      [&] {
        total = 0;
        for (auto& [t, seq] : got) total += int(seq.size());
        return total == kThreads * kPerThread;
      },
      60000));
  for (auto& p : posters) p.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(off_thread, 0);
  for (auto& [t, seq] : got) {
    // Order is promised only within one poster, so each thread's numbers must read 0, 1, 2 and so
    // on, however the four sequences were interleaved.
    for (int i = 0; i < int(seq.size()); ++i) ASSERT_EQ(seq[i], i) << "poster " << t;
  }
}

TEST_F(UiTasksTest, PostAndWaitReturnsOnceTheTaskStarted) {
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  bool result = false;
  std::thread worker([&] {
    // `result` needs no atomic: it is written here before the thread ends and read only after the
    // join.
    result = PostAndWait([&] { ++runs; }, impl().TaskPoster(), impl().Waker(), nullptr, 10);
    done = true;
  });
  EXPECT_TRUE(kit::test::RunUntil([&] { return done.load(); }, 60000));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(UiTasksTest, PostAndWaitGivesUpAfterFiftyTriesAgainstABlockedUiThreadAndTheTaskRunsOnceLater) {
  std::atomic<int> runs{0};
  bool result = true;
  // The UI thread pumps nothing until the worker has given up (at least 50 x 10 ms).
  const auto start = std::chrono::steady_clock::now();
  // The first attempt posts the task and the later ones only wake, since the UI thread is held in
  // the join below and cannot drain.
  std::thread worker([&] { result = PostAndWait([&] { ++runs; }, impl().TaskPoster(), impl().Waker(), nullptr, 10); });
  worker.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(result);
  EXPECT_EQ(runs.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked 600 ms in all
  kit::test::RunUntilIdle();
  // The queued closure shares ownership of its state, so it still works after PostAndWait has
  // returned, and the repeated wakes do not run it a second time.
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(UiTasksTest, PostAndWaitGivesUpAtOnceWhenToldToStopAndWithoutATaskOrPoster) {
  std::atomic<int> runs{0};
  // `keep_going` is asked before the first post, so this task never reaches the queue and the pump
  // at the end finds nothing of it to run.
  EXPECT_FALSE(PostAndWait([&] { ++runs; }, impl().TaskPoster(), impl().Waker(), [] { return false; }, 10));
  EXPECT_FALSE(PostAndWait(nullptr, impl().TaskPoster(), impl().Waker(), nullptr, 10));
  EXPECT_FALSE(PostAndWait([&] { ++runs; }, nullptr, impl().Waker(), nullptr, 10));
  // Shutting down: every post is refused, so the worker never gets its task in.
  ASSERT_TRUE(impl().BeginShutdownSessions());
  const sessions::UiTaskPoster poster = impl().TaskPoster();
  EXPECT_FALSE(PostAndWait([&] { ++runs; }, poster, impl().Waker(), [this] { return !impl().shutting_down(); }, 10));
  kit::test::RunUntilIdle();
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace sarnovel::content
