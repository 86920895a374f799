/*
 * Runs real engine scans over small file trees and checks what reaches the UI callback and the
 * performance log. Each test builds a tree, starts a session with a Recorder as its callback,
 * waits for the final snapshot, joins and flushes the UI queue before it looks at results. An
 * engine hold keeps scans running long enough to be polled or cancelled, and hooks on thread
 * starts and on the UI queue bring about late cancels, refused threads and a blocked UI.
 */
#include "app/sessions/scan_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "app/sessions/scan_performance_log.h"
#include "app/sessions/session_set.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/sys/user_folders.h"

namespace sarnovel::sessions {
namespace {

using platform::testing::TempTree;
using testing::Recorder;
using testing::U16;
using testing::U8;
using ScanRecorder = Recorder<NativeScanUpdate>;

constexpr uint64_t kMiB = 1024 * 1024;

// Engine hold after a scan is marked running: enough poll cycles for progress to show.
class ScopedScanHold {
 public:
  // The variable belongs to the whole process, so the object is made before the scan starts. Tests
  // declare it before the session, which is then destroyed first, so no scan is still running when
  // the variable goes.
  explicit ScopedScanHold(int ms) { ::setenv("SARNOVEL_SCAN_HOLD_MS", std::to_string(ms).c_str(), 1); }
  ~ScopedScanHold() { ::unsetenv("SARNOVEL_SCAN_HOLD_MS"); }
};

class ScanSessionTest : public testing::FolderTreeTest {
 protected:
  void SetUp() override {
    FolderTreeTest::SetUp();
    // Must match the path that the log code builds from the data folder; the tests read the file
    // directly.
    log_ = tree_.root() + "/data/Orvantis/Brevalo/logs/scan-performance.log";
  }
  void TearDown() override { FolderTreeTest::TearDown(); }

  NativeScanRequest JunkRequest() {
    for (int i = 0; i < 300; ++i) {
      // Spreads 300 files of one byte over ten folders, 30 in each.
      testing::WriteFileWithFolders(home_ + "/junk/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "x");
    }
    return testing::JunkScanRequest(home_, testing::WriteJunkRules(tree_.root() + "/rules.xml", {"junk"}));
  }
  NativeScanRequest LargeRequest() {
    // Sparse files have the size the scan looks for without filling the disk. With the one-byte
    // file the scan visits 5 files and reports 4.
    for (int i = 0; i < 4; ++i) testing::WriteSparseFile(home_ + "/big/f" + std::to_string(i), 11 * kMiB);
    testing::WriteFileWithFolders(home_ + "/big/small", "s");
    return testing::RootScanRequest(SN_MODE_LARGE, home_, home_ + "/big");
  }
  NativeScanRequest DuplicateRequest() {
    const std::string content(64 * 1024, 'd');
    for (int i = 0; i < 3; ++i) testing::WriteFileWithFolders(home_ + "/dup/copy" + std::to_string(i), content);
    // Same size as the copies but other content, so size alone cannot rule it out; only the three
    // copies belong in the report.
    testing::WriteFileWithFolders(home_ + "/dup/other", std::string(64 * 1024, 'o'));
    return testing::RootScanRequest(SN_MODE_DUPLICATE, home_, home_ + "/dup");
  }

  std::vector<std::string> LogLines() {
    // A log that was never written cannot be opened and gives no lines, which the tests use to
    // show that nothing was logged.
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Waits for the run's final snapshot, joins, and lets every queued task run.
  void Finish(NativeScanSession& session, ScanRecorder& recorder) {
    // The order matters: after Join the worker has also written its log line, and Flush then runs
    // tasks still queued. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(recorder.WaitForTerminal());
    session.Join();
    ui_.Flush();
  }

  std::string log_;
  // As a member it outlives the sessions that test bodies declare, whose threads post to it until
  // they are joined.
  testing::UiHarness ui_;
};

// Progress in order, then exactly one final snapshot, the last thing delivered.
void ExpectOrderedWithOneFinal(const std::vector<NativeScanUpdate>& updates) {
  ASSERT_FALSE(updates.empty());
  size_t terminal = 0;
  for (size_t i = 0; i < updates.size(); ++i) {
    // The terminal states are the ones from SN_STATE_COMPLETED upwards: 2, 3 and 4.
    if (updates[i].state >= SN_STATE_COMPLETED) ++terminal;
    if (i > 0) {
      EXPECT_GE(updates[i].files_visited, updates[i - 1].files_visited);
      EXPECT_GE(updates[i].report_rows, updates[i - 1].report_rows);
    }
  }
  // Exactly one terminal snapshot together with a terminal last one means that nothing was
  // delivered after it.
  EXPECT_EQ(terminal, 1u);
  EXPECT_GE(updates.back().state, SN_STATE_COMPLETED);
}

TEST_F(ScanSessionTest, EachModuleScansWithProgressThenOneFinalSnapshotAndOneLogLine) {
  // Covers about three poll cycles of 50 ms, so at least one running snapshot is offered before
  // the end.
  ScopedScanHold hold(160);
  auto set = CreateNativeSessionSet(ui_.Poster(), ui_.Wake());
  struct Case {
    const char* name;
    uint32_t module;
    NativeScanRequest request;
    const char* log_module;
    uint64_t rows;
  };
  // Fixtures are made up front: the run ids of the three scans follow each other.
  std::vector<Case> cases = {
      {"junk", 0, JunkRequest(), "junk", 300},  // file rows; headers carry no row id
      {"large", 1, LargeRequest(), "large", 4},
      {"duplicate", 2, DuplicateRequest(), "duplicate", 3},
  };
  std::vector<uint64_t> run_ids;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    NativeScanSession* session = GetScanSession(*set, c.module);
    ASSERT_NE(session, nullptr);
    ScanRecorder recorder;
    ASSERT_TRUE(session->StartProductScan(c.request, recorder.Callback()));
    // Can be checked right after the start because the hold keeps the scan from ending at once.
    EXPECT_TRUE(AnySessionBusy(*set));
    Finish(*session, recorder);
    const auto updates = recorder.updates();
    ExpectOrderedWithOneFinal(updates);
    ASSERT_GE(updates.size(), 2u) << "the hold shows the scan running";
    EXPECT_EQ(updates.front().state, SN_STATE_RUNNING);
    const NativeScanUpdate& last = updates.back();
    EXPECT_EQ(last.state, SN_STATE_COMPLETED);
    EXPECT_EQ(last.result, SN_OK);
    const NativeScanSessionDiagnostics d = session->GetDiagnostics();
    // After the join the engine state no longer moves, so a fresh poll must agree with the final
    // snapshot.
    EXPECT_EQ(last.files_visited, d.files_visited);
    EXPECT_EQ(last.report_rows, d.report_rows);
    EXPECT_EQ(last.report_rows, c.rows);
    EXPECT_TRUE(d.product_mode);
    EXPECT_EQ(d.notification.terminal_count, 1u);
    // The number of acknowledgements equals the number of snapshots delivered, the final one
    // included.
    EXPECT_EQ(d.notification.acknowledgement_count, updates.size());
    if (c.module == 0) {
      // The final snapshot reads texts: the last file walked and its rule's category.
      EXPECT_EQ(last.current_path.rfind(U16(home_ + "/junk/"), 0), 0u) << U8(last.current_path);
      EXPECT_EQ(last.current_group, u"Cat");
      EXPECT_EQ(last.files_visited, 300u);
    }
    if (c.module == 1) {
      // Four files of 11 MiB and one of a single byte make 46137345 bytes; the small file counts
      // as visited though it is not reported.
      EXPECT_EQ(last.bytes_visited, 4 * 11 * kMiB + 1);
    }
    // The phase comes from the engine's hashing field, which is still set at the end of a
    // duplicate scan and 0 for the other two.
    EXPECT_EQ(last.phase, c.module == 2 ? 1u : 0u);
    EXPECT_FALSE(AnySessionBusy(*set));

    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> m;
    ASSERT_TRUE(
        testing::MatchesEre(lines.back(), ".* run_id=([0-9]+) module=([a-z]+) outcome=([a-z]+) result=([0-9]+) .*", &m))
        << lines.back();
    // The matches hold the groups without the whole line, so m[0] is the run id.
    run_ids.push_back(std::stoull(m[0]));
    EXPECT_EQ(m[1], c.log_module);
    EXPECT_EQ(m[2], "completed");
    EXPECT_EQ(m[3], "0");
  }
  EXPECT_EQ(LogLines().size(), 3u);
  ASSERT_EQ(run_ids.size(), 3u);
  // Compared with each other and not with 1, 2 and 3, because the counter is shared by the process
  // and earlier tests may have taken numbers.
  EXPECT_EQ(run_ids[1], run_ids[0] + 1);
  EXPECT_EQ(run_ids[2], run_ids[1] + 1);
}

TEST_F(ScanSessionTest, RefusedRequestsStartNothing) {
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  const NativeScanRequest junk = JunkRequest();
  const NativeScanRequest large = LargeRequest();
  struct Case {
    const char* name;
    NativeScanRequest request;
  };
  std::vector<Case> cases;
  // Takes the request by value, so each change works on its own copy and the base requests stay
  // valid for the next case.
  auto add = [&](const char* name, NativeScanRequest r, auto&& change) {
    change(r);
    cases.push_back({name, std::move(r)});
  };
  // Roots are filled in to show that they do not make up for the missing rules path; the next case
  // does the reverse.
  add("junk without rules path", junk, [](NativeScanRequest& r) {
    r.rules_path.clear();
    r.roots = {u"/tmp"};
  });
  add("large without roots", large, [](NativeScanRequest& r) {
    r.roots.clear();
    r.rules_path = u"/rules.xml";
  });
  add("duplicate without roots", large, [](NativeScanRequest& r) {
    r.mode = SN_MODE_DUPLICATE;
    r.roots.clear();
  });
  add("empty system root, junk", junk, [](NativeScanRequest& r) { r.system_root.clear(); });
  add("empty system root, large", large, [](NativeScanRequest& r) { r.system_root.clear(); });
  add("empty user home", large, [](NativeScanRequest& r) { r.user_home.clear(); });
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    EXPECT_FALSE(session.StartProductScan(c.request, [&](const NativeScanUpdate&) { called = true; }));
    EXPECT_FALSE(session.IsRunning());
    // Runs whatever might have been queued while called is still in scope, so a stray callback
    // would show.
    ui_.Flush();
    EXPECT_FALSE(called);
  }
  // A refused request never gets to StartRun, so the flag keeps its initial value.
  EXPECT_FALSE(session.GetDiagnostics().product_mode);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ScanSessionTest, StartWhileRunningLeavesTheRunAndItsCallbackAlone) {
  // Keeps the first scan running while the second start is tried; without it the first could be
  // over and the second accepted.
  ScopedScanHold hold(300);
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  ScanRecorder first;
  ASSERT_TRUE(session.StartProductScan(LargeRequest(), first.Callback()));
  bool second_called = false;
  EXPECT_FALSE(session.StartProductScan(LargeRequest(), [&](const NativeScanUpdate&) { second_called = true; }));
  Finish(session, first);
  EXPECT_FALSE(second_called);
  ASSERT_FALSE(first.updates().empty());
  EXPECT_EQ(first.updates().back().state, SN_STATE_COMPLETED);
  EXPECT_EQ(first.TerminalCount(), 1u);
}

TEST_F(ScanSessionTest, CancelBeforeTheEngineRunsIsForwardedOnceItDoes) {
  // Long on purpose: the test can end early only if the cancel gets through during the hold.
  ScopedScanHold hold(2000);
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  SetWorkerEntry([&] {
    // A promise can be set only once, so this hook serves a single worker start.
    entered.set_value();
    released.wait();
  });
  ScanRecorder recorder;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.StartProductScan(DuplicateRequest(), recorder.Callback()));
  // From here on the worker is known to be waiting in the hook, before its engine call, so the
  // cancel comes too early for the engine.
  entered.get_future().wait();
  session.Cancel();  // the engine still shows its idle state: the request waits
  EXPECT_EQ(session.GetDiagnostics().state, SN_STATE_IDLE);
  release.set_value();
  Finish(session, recorder);
  const auto updates = recorder.updates();
  ExpectOrderedWithOneFinal(updates);
  EXPECT_EQ(updates.back().state, SN_STATE_CANCELLED);
  EXPECT_EQ(updates.back().result, SN_CANCELLED);
  // Forwarded at the first poll showing the hold, long before the hold would end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" module=duplicate outcome=cancelled result=5 "), std::string::npos) << lines[0];
}

TEST_F(ScanSessionTest, CancelOnAnIdleSessionDoesNothing) {
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  // Must leave nothing pending, or the poller would forward it to the next scan, which would end
  // cancelled.
  session.Cancel();
  ScanRecorder recorder;
  ASSERT_TRUE(session.StartProductScan(LargeRequest(), recorder.Callback()));
  Finish(session, recorder);
  ASSERT_EQ(recorder.TerminalCount(), 1u);
  EXPECT_EQ(recorder.updates().back().state, SN_STATE_COMPLETED);
  // A cancel after the end must not change the state the engine shows.
  session.Cancel();
  EXPECT_EQ(session.GetDiagnostics().state, SN_STATE_COMPLETED);
}

TEST_F(ScanSessionTest, EngineRefusalEndsAsFailureWithoutLogLine) {
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  NativeScanRequest r = LargeRequest();
  // The session lets it through, since it checks only that modes other than junk have a root; the
  // refusal comes from the engine.
  r.mode = 7;  // the engine refuses the mode before anything starts
  ScanRecorder recorder;
  ASSERT_TRUE(session.StartProductScan(r, recorder.Callback()));
  Finish(session, recorder);
  const auto updates = recorder.updates();
  // Only the final snapshot arrives: the poller never saw a running state, so it offered no
  // progress.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].state, SN_STATE_FAILED);
  EXPECT_EQ(updates[0].result, SN_INVALID_ARGUMENT);
  EXPECT_EQ(updates[0].files_visited, 0u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ScanSessionTest, QueuedTaskOfThePreviousRunDeliversNothing) {
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  const NativeScanRequest request = LargeRequest();
  ui_.Block();
  ScanRecorder first;
  ASSERT_TRUE(session.StartProductScan(request, first.Callback()));
  session.Join();  // the poller gave up waking a blocked UI; its task stays queued
  const auto d = session.GetDiagnostics();
  // The final snapshot was counted and its task is queued, but the blocked UI has not run it.
  EXPECT_TRUE(d.notification.pending);
  EXPECT_EQ(d.notification.terminal_count, 1u);
  EXPECT_GE(d.notification.wake_count, 50u);
  ScanRecorder second;
  ASSERT_TRUE(session.StartProductScan(request, second.Callback()));
  // Now the task of the first run gets its turn. Its run has been replaced, so it must not call
  // the first callback.
  ui_.Unblock();
  Finish(session, second);
  EXPECT_TRUE(first.updates().empty());
  EXPECT_EQ(second.TerminalCount(), 1u);
}

TEST_F(ScanSessionTest, BlockedUiGetsTheFinalSnapshotOnItsNextDrain) {
  // Covers about two poll cycles, so progress is offered before the final snapshot; both still
  // have to share one queued task.
  ScopedScanHold hold(120);
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  ui_.Block();
  ScanRecorder recorder;
  ASSERT_TRUE(session.StartProductScan(LargeRequest(), recorder.Callback()));
  session.Join();  // returns: the poller stops after its 50 tries
  EXPECT_TRUE(recorder.updates().empty());
  ui_.Unblock();
  ui_.Flush();
  const auto updates = recorder.updates();
  // One queued task: it delivers the newest snapshot, the final one.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].state, SN_STATE_COMPLETED);
  // All five files of the tree count, the four large ones and the small one.
  EXPECT_EQ(updates[0].files_visited, 5u);
}

TEST_F(ScanSessionTest, RepeatedShortRunsWithADelayedUiNeverDeliverTwoFinals) {
  NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
  const NativeScanRequest request = LargeRequest();
  ui_.SetRandomDrainDelay(12345, 25);
  for (int run = 0; run < 25; ++run) {
    SCOPED_TRACE(run);
    ScanRecorder recorder;
    ASSERT_TRUE(session.StartProductScan(request, recorder.Callback()));
    // Cancels runs 1, 4, 7 and so on up to 22, eight of the 25.
    if (run % 3 == 1) session.Cancel();
    ASSERT_TRUE(recorder.WaitForTerminal());
    session.Join();
    // Comes before the recorder goes out of scope, as the callback writes into it.
    ui_.Flush();
    EXPECT_EQ(recorder.TerminalCount(), 1u);
    // A cancel races with the end of a short scan, so the final state may be completed or
    // cancelled; the test fixes only that it is terminal.
    EXPECT_GE(recorder.updates().back().state, SN_STATE_COMPLETED);
  }
}

TEST_F(ScanSessionTest, ThreadStartFailureRunsNoScanAndLeavesTheSessionReusable) {
  struct Case {
    const char* name;
    int failing_start;  // 1: the worker, 2: the poller
  };
  for (const Case c : {Case{"worker refused", 1}, Case{"poller refused", 2}}) {
    SCOPED_TRACE(c.name);
    NativeScanSession session(ui_.Poster(), ui_.Wake(), Threads());
    int starts = 0;
    // Counts thread starts and refuses the one named by the case. The worker is started first,
    // then the poller, so in the second case a worker that already exists has to be called off.
    SetAllow([&] { return ++starts != c.failing_start; });
    bool called = false;
    EXPECT_THROW(session.StartProductScan(LargeRequest(), [&](const NativeScanUpdate&) { called = true; }),
                 std::system_error);
    // Lets threads start again for the run below, and drops a hook that refers to variables of
    // this loop pass.
    allow_ = nullptr;
    EXPECT_FALSE(session.IsRunning());
    const auto d = session.GetDiagnostics();
    EXPECT_EQ(d.state, SN_STATE_IDLE);  // the engine never started
    EXPECT_EQ(d.files_visited, 0u);
    // The undone run must take no more snapshots, or its callback could still be called later.
    EXPECT_FALSE(d.notification.accepting);
    ui_.Flush();
    EXPECT_FALSE(called);
    // Holds in the second pass too, because each pass ends by removing the log that its successful
    // run wrote.
    EXPECT_TRUE(LogLines().empty());

    ScanRecorder recorder;
    // The same session must work after the failure, which shows that the failed start left no run
    // marked as going on.
    ASSERT_TRUE(session.StartProductScan(LargeRequest(), recorder.Callback()));
    Finish(session, recorder);
    EXPECT_EQ(recorder.TerminalCount(), 1u);
    EXPECT_EQ(recorder.updates().back().state, SN_STATE_COMPLETED);
    ::unlink(log_.c_str());
  }
}

TEST_F(ScanSessionTest, SetGivesSessionsForFileModulesOnly) {
  auto set = CreateNativeSessionSet(ui_.Poster(), ui_.Wake());
  for (uint32_t m : {0u, 1u, 2u}) EXPECT_NE(GetScanSession(*set, m), nullptr);
  // Other module numbers give null, up to the largest 32-bit value, so callers have to test the
  // pointer before use.
  for (uint32_t m : {3u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(GetScanSession(*set, m), nullptr);
  EXPECT_NE(GetScanSession(*set, 0), GetScanSession(*set, 1));
  EXPECT_FALSE(AnySessionBusy(*set));
}

}  // namespace
}  // namespace sarnovel::sessions
