// Scans running while other threads poll, cancel, start and destroy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/scan_progress.h"
#include "engine/src/scan/test_runner.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using testing::ScanScript;
using testing::ScriptedRunner;
using Clock = std::chrono::steady_clock;

// Blocks until the run ends, so tests that act during a run call it on a worker thread. The
// folders may be null because protect is 0.
sn_status StartLarge(sn_product_scan* scan) {
  const char16_t* roots[] = {u"/data"};
  const sn_product_scan_request request{56, SN_MODE_LARGE, roots, 1, nullptr, nullptr, 0, 0, nullptr};
  return sn_product_scan_start(scan, &request);
}

// Calls each of the read exports once, as a polling client would. The path and group results are
// not checked, since their text can change at any moment during a run.
void ReadEverything(sn_product_scan* scan) {
  sn_product_scan_progress progress{};
  ASSERT_EQ(sn_product_scan_poll(scan, &progress), SN_OK);
  char16_t buffer[64];
  uint64_t needed = 0;
  sn_product_scan_current_path(scan, buffer, 64, &needed);
  sn_product_scan_current_group(scan, buffer, 64, &needed);
  sn_scan_performance performance{};
  performance.struct_size = 192;
  ASSERT_EQ(sn_product_scan_get_performance(scan, &performance), SN_OK);
  uint64_t count = 0;
  ASSERT_EQ(sn_product_scan_report_count(scan, &count), SN_OK);
  if (count > 0) {
    sn_report_row_info info{};
    // The last row stays valid between the count and this call, because no new start clears the
    // rows while these readers run.
    const sn_status status = sn_product_scan_report_row(scan, count - 1, buffer, 64, &needed, buffer, 64, &needed,
                                                        buffer, 64, &needed, buffer, 64, &needed, &info);
    // The texts may be longer than 64 characters, so a short buffer is an accepted answer.
    ASSERT_TRUE(status == SN_OK || status == SN_BUFFER_TOO_SMALL);
    uint64_t parent = 0;
    ASSERT_EQ(sn_product_scan_report_row_parent_group_id(scan, count - 1, &parent), SN_OK);
  }
}

TEST(ProductScanThreads, EightPollersAndACancellerDuringAScan) {
  ScanScript script;
  // The run has no end of its own, so the cancel is what lets the worker finish.
  script.loop_until_cancel = true;
  ScriptedRunner runner(SN_MODE_LARGE, script);
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);

  sn_status result = SN_OK;
  std::thread worker([&] { result = StartLarge(scan); });
  // The readers start once the runner is inside the run, so their calls overlap it.
  ASSERT_TRUE(runner.WaitUntilEntered());

  std::atomic<bool> stop{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 8; ++i) {
    pollers.emplace_back([&] {
      while (!stop.load()) ReadEverything(scan);
      // One more round after the stop, so each poller also reads the handle after the run has
      // ended.
      ReadEverything(scan);
    });
  }
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sn_product_scan_cancel(scan), SN_OK);
  });
  // The pollers are stopped last, so they are still reading while the run is cancelled and its
  // totals are published. They are joined before the destroy, after which the handle may not be
  // used.
  canceller.join();
  worker.join();
  stop.store(true);
  for (auto& t : pollers) t.join();

  EXPECT_EQ(result, SN_CANCELLED);
  sn_product_scan_progress progress{};
  ASSERT_EQ(sn_product_scan_poll(scan, &progress), SN_OK);
  EXPECT_EQ(progress.state, SN_STATE_CANCELLED);
  EXPECT_GT(progress.files_visited, 0u);
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
}

// Set before the worker starts, as the start reads it. 5000 is the longest hold the setting
// allows, which leaves ample time to cancel inside it.
TEST(ProductScanThreads, CancelDuringTheHoldEndsTheScanPromptly) {
  setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  ScriptedRunner runner(SN_MODE_LARGE, ScanScript{});
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);

  std::atomic<int64_t> cancelled_at{0};
  sn_status result = SN_OK;
  Clock::time_point ended;
  std::thread worker([&] {
    result = StartLarge(scan);
    // Written by the worker and read after the join, so it needs no atomic.
    ended = Clock::now();
  });
  // Wait until the scan is marked running, then cancel inside the hold.
  for (sn_product_scan_progress p{}; sn_product_scan_poll(scan, &p) == SN_OK && p.state != SN_STATE_RUNNING;)
    std::this_thread::yield();
  const auto cancel_time = Clock::now();
  ASSERT_EQ(sn_product_scan_cancel(scan), SN_OK);
  worker.join();
  unsetenv("SARNOVEL_SCAN_HOLD_MS");

  EXPECT_EQ(result, SN_CANCELLED);
  // The start checks for a cancel right after the hold, so the runner is not called at all.
  EXPECT_EQ(runner.runs(), 0);
  // The hold sleeps in 25 ms slices; allow for a loaded machine, far below the 5 s hold.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancel_time).count(), 1000);
  sn_product_scan_progress progress{};
  ASSERT_EQ(sn_product_scan_poll(scan, &progress), SN_OK);
  EXPECT_EQ(progress.state, SN_STATE_CANCELLED);
  EXPECT_EQ(progress.result, SN_CANCELLED);
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
}

// The gate keeps the first run inside its runner, so the second start and the destroy are certain
// to meet a busy handle.
TEST(ProductScanThreads, BusyHandleRefusesStartAndDestroy) {
  ScanScript script;
  script.wait_at_gate = true;
  ScriptedRunner runner(SN_MODE_LARGE, script);
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);

  sn_status first = SN_FAILURE;
  std::thread worker([&] { first = StartLarge(scan); });
  ASSERT_TRUE(runner.WaitUntilEntered());
  EXPECT_EQ(StartLarge(scan), SN_BUSY);
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_BUSY);
  sn_product_scan_progress progress{};
  ASSERT_EQ(sn_product_scan_poll(scan, &progress), SN_OK);
  EXPECT_EQ(progress.state, SN_STATE_RUNNING);  // still running after the refused destroy
  runner.Release();
  worker.join();
  // The refused calls must not have disturbed the first run, which still ends normally, and the
  // handle can then be destroyed.
  EXPECT_EQ(first, SN_OK);
  EXPECT_EQ(runner.runs(), 1);
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
}

TEST(ProductScanThreads, TwoSimultaneousStartsRunOnce) {
  ScanScript script;
  script.wait_at_gate = true;
  ScriptedRunner runner(SN_MODE_LARGE, script);
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  // Both threads spin on this flag, so their starts come as close together as possible.
  std::atomic<bool> go{false};
  // Both begin as SN_FAILURE, so the wait for SN_BUSY below can end just through a real refusal.
  std::atomic<sn_status> results[2] = {SN_FAILURE, SN_FAILURE};
  std::thread a([&] {
    while (!go.load()) {
    }
    results[0] = StartLarge(scan);
  });
  std::thread b([&] {
    while (!go.load()) {
    }
    results[1] = StartLarge(scan);
  });
  go.store(true);
  ASSERT_TRUE(runner.WaitUntilEntered());
  // The loser returns at once; release the winner only after it has.
  while (results[0].load() != SN_BUSY && results[1].load() != SN_BUSY) std::this_thread::yield();
  runner.Release();
  a.join();
  b.join();
  // Either thread may win; what matters is that one runs and the other is refused.
  EXPECT_TRUE((results[0] == SN_OK && results[1] == SN_BUSY) || (results[0] == SN_BUSY && results[1] == SN_OK));
  EXPECT_EQ(runner.runs(), 1);
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
}

// The caller does not hold `busy`, so destroy gets past its refusals and has to wait for the call
// count to drop.
TEST(ProductScanThreads, DestroyWaitsForACallStillInsideTheLibrary) {
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  std::atomic<bool> inside{false};
  std::atomic<bool> left{false};
  std::thread caller([&] {
    HandleCall call(scan);  // what every export holds while it runs
    inside.store(true);
    // Gives the destroy time to begin while this call is still inside.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sn_product_scan_progress progress{};
    EXPECT_EQ(ProductScanPoll(scan, &progress), SN_OK);  // the handle is still alive here
    left.store(true);
  });
  while (!inside.load()) std::this_thread::yield();
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
  // Destroy returned after the caller had set this, so it did wait for the poll to finish.
  EXPECT_TRUE(left.load());
  caller.join();
}

}  // namespace
}  // namespace sarnovel::engine
