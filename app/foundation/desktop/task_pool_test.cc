/*
 * Runs the pool with real worker threads and checks its order of work, cancelling, pausing,
 * lookups and worker limit. Most cases hold a UnitTask inside its Run, act on the pool while that
 * task occupies a worker, then release or cancel it and compare the text a shared Journal
 * collected. Since workers run on their own, a result they bring about is awaited with Eventually,
 * and a task must be seen as started before the pool is acted on as if it were running. Tasks are
 * shared between test and pool, so their counters stay readable after the pool has dropped them.
 */
#include "app/foundation/desktop/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/sys/debug_output.h"
#include "platform/text/utf.h"
#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using std::chrono::milliseconds;

// Waits (bounded generously) for a condition another thread makes true.
bool Eventually(const std::function<bool()>& cond, milliseconds limit = milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    // Looked at only after the condition failed, so the condition is tried at least once and one
    // that is already true costs no wait.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Shared record of what tasks did, in order.
struct Journal {
  // Guards both vectors while workers append. A test that reads them directly must first know that
  // no task is still running.
  std::mutex mu;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  void Add(const std::string& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
    // Pushed under the same lock as the event, so entry i of both vectors belongs to the same
    // call.
    threads.push_back(std::this_thread::get_id());
  }
  std::string Joined() {
    std::lock_guard lock(mu);
    std::string s;
    for (auto& e : events) s += e + ";";
    return s;
  }
};

// A task that works in units, calling the pause checkpoint between them, until it is released
// or cancelled.
class UnitTask : public ITask {
 public:
  UnitTask(std::string name, Journal* journal, bool hold = false)
      : name_(std::move(name)), journal_(journal), hold_(hold) {}

  bool Run() override {
    journal_->Add("run " + name_);
    // With hold_ false from the start the loop is skipped: the task writes run and done, units_
    // stays 0 and a cancel goes unnoticed. Such tasks finish by themselves.
    while (hold_.load()) {
      // Counted before the checkpoint, so the number cannot change while the task waits there.
      ++units_;
      // Two ways to learn of a cancel: the checkpoint reads the state bits the pool sets,
      // cancelled_ is set by Cancel itself. Either one ends the run with a stop event instead of
      // done.
      if (!PauseCheckpoint() || cancelled_.load()) {
        journal_->Add("stop " + name_);
        return false;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    journal_->Add("done " + name_);
    return true;
  }
  bool Cancel() override {
    // Raised before the flag, so a task that stopped because of cancelled_ already shows its
    // cancel in the count.
    ++cancels_;
    cancelled_ = true;
    return true;
  }
  bool CancelWithCode(uint32_t code) override {
    // Stored before Cancel raises the flag, for the same reason. Going through Cancel also means
    // that a call with a code and one without each add one to cancels_.
    code_ = code;
    return Cancel();
  }

  void Release() { hold_ = false; }
  int units() const { return units_.load(); }
  int cancels() const { return cancels_.load(); }
  uint32_t code() const { return code_.load(); }
  // Meaningful only for a task created with hold set; one that runs straight through never counts
  // a unit.
  bool Started() const { return units_.load() > 0; }

 private:
  std::string name_;
  Journal* journal_;
  std::atomic<bool> hold_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> units_{0};
  std::atomic<int> cancels_{0};
  std::atomic<uint32_t> code_{0};
};

// A paused task stops at its next checkpoint: wait until it is held there (no time passes for
// it), and give the units done by then.
int HeldUnits(const UnitTask& task) {
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a timeout the
  // failure is recorded and the current count is still returned.
  EXPECT_TRUE(Eventually([&] { return task.IsHeldAtCheckpoint(); })) << "the task never stopped at a checkpoint";
  return task.units();
}

TEST(TaskPoolTest, OneWorkerRunsTasksInOrderAndTellsTheOwner) {
  pw::testing::TestWindow owner;
  Journal journal;
  auto token = std::make_shared<int>(7);
  {
    TaskPool pool(1);
    pool.SetOwnerWindow(owner.hwnd());
    pool.SetOwnerToken(token);
    // Held so that tasks 2 and 3 are listed while the only worker is busy; the order in the
    // journal then shows the order of the list.
    auto first = std::make_shared<UnitTask>("1", &journal, true);
    pool.AddTask(u"1", first);
    pool.AddTask(u"2", std::make_shared<UnitTask>("2", &journal));
    pool.AddTask(u"3", std::make_shared<UnitTask>("3", &journal));
    ASSERT_TRUE(Eventually([&] { return first->Started(); }));
    EXPECT_EQ(pool.counters().GetAlive(), 1);
    first->Release();
    // The none-alive message follows the last task's work, so the journal's thread list can be
    // read below without its lock.
    pw::testing::PumpUntil([&] { return owner.Count(TaskPool::kMsgNoneAlive) == 1; });
    EXPECT_EQ(journal.Joined(), "run 1;done 1;run 2;done 2;run 3;done 3;");
    for (auto& id : journal.threads) EXPECT_EQ(id, journal.threads.front()) << "one worker ran them all";
    EXPECT_EQ(pool.TaskCount(), 0u);
    std::vector<pw::testing::RecordedMessage> told;
    for (const auto& m : owner.Log()) {
      if (m.msg == TaskPool::kMsgNoneRunning || m.msg == TaskPool::kMsgNoneAlive) told.push_back(m);
    }
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].msg, TaskPool::kMsgNoneRunning);
    EXPECT_EQ(told[1].msg, TaskPool::kMsgNoneAlive);
    for (const auto& m : told) {
      EXPECT_EQ(m.lparam, reinterpret_cast<pw::LPARAM>(&pool));
      EXPECT_EQ(m.wparam, reinterpret_cast<pw::WPARAM>(token.get()));
    }
  }
  // Checked after the inner scope has destroyed the pool; the local pointer must then be the only
  // owner left.
  EXPECT_EQ(token.use_count(), 1) << "the pool drops the owner token";
}

TEST(TaskPoolTest, ADuplicateNameIsDroppedAndNeverRuns) {
  Journal journal;
  TaskPool pool(1);
  // Must still be running when the second task is added. Had it finished, its entry would be gone
  // and the name free again.
  auto first = std::make_shared<UnitTask>("first", &journal, true);
  auto second = std::make_shared<UnitTask>("second", &journal);
  pool.AddTask(u"same", first);
  pool.AddTask(u"same", second);
  EXPECT_EQ(pool.GetTask(u"same"), first);
  EXPECT_EQ(pool.TaskCount(), 1u);
  first->Release();
  ASSERT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_EQ(journal.Joined(), "run first;done first;");
}

TEST(TaskPoolTest, CancelBeforeAndAfterTheStart) {
  Journal journal;
  TaskPool pool(1);
  auto running = std::make_shared<UnitTask>("running", &journal, true);
  // Not held, so if it were ever run it would leave run and done events and the final journal
  // comparison would fail.
  auto waiting = std::make_shared<UnitTask>("waiting", &journal);
  pool.AddTask(u"running", running);
  pool.AddTask(u"waiting", waiting);
  ASSERT_TRUE(Eventually([&] { return running->Started(); }));

  EXPECT_TRUE(pool.Cancel(u"waiting"));
  EXPECT_FALSE(pool.HasTask(u"waiting")) << "a task that had not started leaves at once";
  EXPECT_EQ(waiting->cancels(), 1);
  EXPECT_TRUE(waiting->HasState(kTaskCancelled));

  EXPECT_TRUE(pool.CancelWithCode(u"running", 42));
  EXPECT_EQ(running->cancels(), 1);
  EXPECT_EQ(running->code(), 42u);
  // The cancel only tells the task; the entry goes once the worker is back from Run, so this has
  // to be awaited.
  ASSERT_TRUE(Eventually([&] { return !pool.HasTask(u"running"); })) << "listed until its Run returns";
  EXPECT_FALSE(pool.Cancel(u"running"));
  EXPECT_EQ(journal.Joined(), "run running;stop running;");
}

TEST(TaskPoolTest, PauseStopsATaskAtItsCheckpointWithoutFreeingItsWorker) {
  Journal journal;
  TaskPool pool(1);
  auto busy = std::make_shared<UnitTask>("busy", &journal, true);
  auto next = std::make_shared<UnitTask>("next", &journal);
  pool.AddTask(u"busy", busy);
  pool.AddTask(u"next", next);
  ASSERT_TRUE(Eventually([&] { return busy->Started(); }));

  EXPECT_TRUE(pool.Pause(u"busy"));
  EXPECT_TRUE(busy->HasState(kTaskPaused));
  // The paused mark alone does not show that work has stopped, as the task may be in the middle of
  // a unit. Only a count taken once it is held can be compared later.
  const int paused_at = HeldUnits(*busy);
  EXPECT_TRUE(busy->IsHeldAtCheckpoint());
  EXPECT_EQ(busy->units(), paused_at) << "no unit of work while paused";
  EXPECT_EQ(pool.counters().GetRunning(), 1) << "a paused task counts as running";
  EXPECT_TRUE(next->HasState(kTaskPending)) << "so the next task does not start beside it";

  EXPECT_TRUE(pool.Resume(u"busy"));
  EXPECT_TRUE(busy->HasState(kTaskResumed));
  // A higher count proves that the task left the checkpoint, which the resumed bit alone would
  // not.
  ASSERT_TRUE(Eventually([&] { return busy->units() > paused_at; }));
  busy->Release();
  ASSERT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_EQ(journal.Joined(), "run busy;done busy;run next;done next;");
  EXPECT_FALSE(pool.Pause(u"busy"));
}

TEST(TaskPoolTest, CancellingAPausedTaskLetsItGoFirst) {
  Journal journal;
  TaskPool pool(1);
  auto busy = std::make_shared<UnitTask>("busy", &journal, true);
  pool.AddTask(u"busy", busy);
  ASSERT_TRUE(Eventually([&] { return busy->Started(); }));
  pool.Pause(u"busy");
  // Makes the cancel meet a task already waiting, so it has to wake it and not merely be noticed
  // at the next checkpoint.
  HeldUnits(*busy);
  EXPECT_TRUE(pool.Cancel(u"busy"));
  EXPECT_FALSE(busy->HasState(kTaskPaused));
  // HasState wants both bits, 0x80 | 0x08 = 0x88. With 0x20 cleared the checkpoint's loop ends,
  // and with 0x08 set it returns false, which gives the stop event below.
  EXPECT_TRUE(busy->HasState(kTaskResumed | kTaskCancelled));
  ASSERT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_EQ(journal.Joined(), "run busy;stop busy;");
}

TEST(TaskPoolTest, ATaskPausedBeforeItStartsRunsAfterItsResume) {
  Journal journal;
  TaskPool pool(1);
  auto first = std::make_shared<UnitTask>("first", &journal, true);
  auto later = std::make_shared<UnitTask>("later", &journal);
  pool.AddTask(u"first", first);
  pool.AddTask(u"later", later);
  ASSERT_TRUE(Eventually([&] { return first->Started(); }));
  pool.Pause(u"later");
  // Pausing takes the pending bit away, so the worker passes over the task and ends although the
  // list is not empty.
  EXPECT_FALSE(later->HasState(kTaskPending));
  first->Release();
  ASSERT_TRUE(Eventually([&] { return pool.counters().GetAlive() == 0; })) << "nothing left to pick up";
  EXPECT_TRUE(pool.HasTask(u"later"));
  // No worker is alive by now, so the resume must both make the task pending again and start a
  // worker for it.
  pool.Resume(u"later");
  ASSERT_TRUE(Eventually([&] { return pool.TaskCount() == 0; }));
  EXPECT_EQ(journal.Joined(), "run first;done first;run later;done later;");
}

TEST(TaskPoolTest, ConstructionAndLookups) {
  for (int32_t maximum : {0, -5}) {
    SCOPED_TRACE(maximum);
    TaskPool pool(maximum);
    EXPECT_EQ(pool.counters().GetMaximum(), 1);
  }
  TaskPool pool;
  try {
    pool.GetTask(u"missing");
    FAIL() << "no exception";
  } catch (const char16_t* text) {
    // The exception is a bare character pointer, so the text is compared by content and not by
    // address.
    EXPECT_EQ(std::u16string(text), kKeyedVectorMissingKey);
  }
  EXPECT_THROW(pool.GetTaskState(u"missing"), const char16_t*);
  EXPECT_EQ(pool.GetTaskAt(3), nullptr);
  // A null task still takes up a name: its state reads -1 and Cancel reports true because the name
  // was found.
  pool.AddTask(u"empty", nullptr);
  EXPECT_EQ(pool.GetTaskState(u"empty"), -1);
  EXPECT_TRUE(pool.Cancel(u"empty"));
  EXPECT_FALSE(pool.Pause(u"nothing"));
  EXPECT_FALSE(pool.Resume(u"nothing"));
}

TEST(TaskPoolTest, CancelAllTellsEveryTaskAndJoinsTheWorkers) {
  Journal journal;
  std::vector<std::shared_ptr<UnitTask>> tasks;
  {
    // Five held tasks for two workers: 0 and 1 run while 2, 3 and 4 wait, so the cancel meets both
    // kinds.
    TaskPool pool(2);
    for (int i = 0; i < 5; ++i) {
      tasks.push_back(std::make_shared<UnitTask>(std::to_string(i), &journal, true));
      pool.AddTask(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + i)), tasks.back());
    }
    ASSERT_TRUE(Eventually([&] { return tasks[0]->Started() && tasks[1]->Started(); }));
    std::vector<std::u16string> names;
    pool.GetTaskNames(&names);
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(pool.CancelAllWithCode(true, 9));
    EXPECT_EQ(pool.TaskCount(), 0u);
    EXPECT_EQ(pool.counters().GetAlive(), 0);
  }
  for (auto& t : tasks) {
    // At least one, not exactly one: a running task may be told again when a task that had not
    // started drops out of the list.
    EXPECT_GE(t->cancels(), 1);
    EXPECT_EQ(t->code(), 9u);
  }
  // A worker freed by a cancelled task may pick up a pending one before the walk reaches it; that
  // task is told as a running one, so none runs to its end.
  EXPECT_EQ(journal.Joined().find("done"), std::string::npos) << journal.Joined();
}

// Each worker the join takes is named by its thread id.
TEST(TaskPoolTest, JoiningNamesEachWorkerOnTheDebuggerOutput) {
  std::mutex mu;
  std::vector<std::u16string> lines;
  // The sink refers to mu and lines on this stack, so it has to be replaced before they go out of
  // scope.
  sarnovel::platform::SetDebugOutputSinkForTesting([&](std::u16string_view text) {
    std::lock_guard lock(mu);
    lines.emplace_back(text);
  });
  Journal journal;
  std::vector<std::shared_ptr<UnitTask>> tasks;
  {
    // As many workers as held tasks, so each task sits on a worker of its own and three thread ids
    // are in play.
    TaskPool pool(3);
    for (int i = 0; i < 3; ++i) {
      tasks.push_back(std::make_shared<UnitTask>(std::to_string(i), &journal, true));
      pool.AddTask(u"j" + std::u16string(1, static_cast<char16_t>(u'0' + i)), tasks.back());
    }
    ASSERT_TRUE(Eventually([&] { return tasks[0]->Started() && tasks[1]->Started() && tasks[2]->Started(); }));
    EXPECT_TRUE(pool.CancelAllWithCode(true, 1));
  }
  sarnovel::platform::SetDebugOutputSinkForTesting({});
  const std::u16string prefix = u"\u7EBF\u7A0B\u53D6\u6D88\uFF1A id ";
  std::set<std::u16string> ids;
  for (const auto& line : lines) {
    SCOPED_TRACE(sarnovel::platform::Utf16ToUtf8Lossless(line));
    // These checks protect the cut below. A line equal to the prefix alone would end in a space
    // and fail the newline check, so the length passed to substr cannot wrap below zero.
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    ASSERT_EQ(line.back(), u'\n');
    const std::u16string id = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    ASSERT_FALSE(id.empty());
    // Rules out padding, and also the value 0 that a worker's id holds before its thread has set
    // it.
    EXPECT_NE(id[0], u'0');
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
    ids.insert(id);
  }
  // Workers that end first may be reaped by the last one before the join takes them; that last
  // one is always left to the join.
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 3u);
  // A set drops repeats, so equal sizes mean that no worker was named twice.
  EXPECT_EQ(ids.size(), lines.size());
}

// A task that leaves the list while CancelAll is still walking it must not hide the next one.
TEST(TaskPoolTest, CancelAllStillTellsATaskThatMovedUpInTheList) {
  Journal journal;
  TaskPool pool(2);
  // Forces the awkward moment: its Cancel returns only after its own entry is gone, so steady has
  // moved from position 1 to 0 while the walk is under way. A walk that simply stepped on to
  // position 1 would miss it.
  struct QuickToStop : UnitTask {
    QuickToStop(Journal* j, TaskPool* p) : UnitTask("quick", j, true), pool(p) {}
    bool Cancel() override {
      // Has to come first, since Run stops only once it is told. The wait after it also relies on
      // the pool calling Cancel without holding the list lock, which HasTask and the removal both
      // need.
      UnitTask::Cancel();
      // Return only once the worker has finished the task and removed its entry.
      Eventually([this] { return !pool->HasTask(u"quick"); });
      return true;
    }
    TaskPool* pool;
  };
  auto quick = std::make_shared<QuickToStop>(&journal, &pool);
  auto steady = std::make_shared<UnitTask>("steady", &journal, true);
  pool.AddTask(u"quick", quick);
  pool.AddTask(u"steady", steady);
  ASSERT_TRUE(Eventually([&] { return quick->Started() && steady->Started(); }));
  // Run on another thread so the wait can be bounded; if steady were missed, the join inside
  // CancelAll would not return.
  auto cancelled = std::async(std::launch::async, [&] { return pool.CancelAll(); });
  if (cancelled.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    steady->Release();  // let the join finish before failing
    cancelled.wait();
    FAIL() << "CancelAll never told the task that moved up";
  }
  // Exactly one here, because both tasks were running and no unstarted task could cause a second
  // round.
  EXPECT_EQ(steady->cancels(), 1);
  EXPECT_EQ(pool.TaskCount(), 0u);
}

TEST(TaskPoolTest, ManyTasksAddedWhileWorkersComeAndGoAllRunWithinTheMaximum) {
  TaskPool pool(3);
  std::atomic<int> now{0}, peak{0}, done{0};
  // A local class cannot use the enclosing function's variables, so it is handed pointers to the
  // counters.
  struct Counting : ITask {
    std::atomic<int>* now;
    std::atomic<int>* peak;
    std::atomic<int>* done;
    bool Run() override {
      int n = ++*now;
      int p = peak->load();
      // Raises peak to n unless it is already as high. A failed exchange reloads p: with n = 3 and
      // p = 1, if another task has just stored 2, p becomes 2 and the loop tries again.
      while (n > p && !peak->compare_exchange_weak(p, n)) {
      }
      // Keeps tasks overlapping long enough for a worker too many to show up in peak.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --*now;
      // The last touch of the shared counters, so once done reaches kTasks no task uses them any
      // more.
      ++*done;
      return true;
    }
    bool Cancel() override { return true; }
  };
  constexpr int kTasks = 200;
  std::thread adder([&] {
    for (int i = 0; i < kTasks; ++i) {
      auto t = std::make_shared<Counting>();
      t->now = &now;
      t->peak = &peak;
      t->done = &done;
      // One distinct character per task, 0x4E00 up to 0x4EC7 for i = 199. A repeated name would be
      // dropped and done would never reach 200.
      pool.AddTask(u"task" + std::u16string(1, static_cast<char16_t>(0x4E00 + i)), t);
      // Short gaps after i = 0, 7, 14 and so on give workers time to empty the list and end, so
      // later additions have to start new ones.
      if (i % 7 == 0) std::this_thread::sleep_for(milliseconds(1));
    }
  });
  adder.join();
  ASSERT_TRUE(Eventually([&] { return done.load() == kTasks; }));
  EXPECT_LE(peak.load(), 3);
  ASSERT_TRUE(Eventually([&] { return pool.counters().GetAlive() == 0; }));
}

}  // namespace
}  // namespace sarnovel
