// Session scans and cleans while another thread polls every millisecond, and cancels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_tree.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;

// Calls the polling functions from a thread of its own for as long as the object lives. It uses
// the session without owning it, so it must be destroyed before the session is; the tests keep it
// in an inner block for that.
class Poller {
 public:
  explicit Poller(sn_session* session) : thread_([this, session] { Run(session); }) {}
  ~Poller() {
    // The flag must be set before the join, since Run loops until it sees it.
    stop_.store(true);
    thread_.join();
  }
  uint64_t polls() const { return polls_.load(); }

 private:
  void Run(sn_session* session) {
    while (!stop_.load()) {
      sn_session_scan_progress scan{};
      sn_session_clean_progress clean{};
      char16_t buffer[512];
      uint64_t needed = 0, count = 0;
      EXPECT_EQ(sn_session_poll_scan(session, &scan), SN_OK);
      EXPECT_EQ(sn_session_poll_clean(session, &clean), SN_OK);
      sn_session_scan_current_path(session, buffer, 512, &needed);
      EXPECT_EQ(sn_session_report_count(session, &count), SN_OK);
      if (count > 0) {
        sn_session_row_info info{};
        // The count and the row come from two separate calls, and a new scan may clear the rows in
        // between, so this result is not checked. Path and name share one buffer because their
        // text is not read.
        sn_session_report_row(session, count - 1, buffer, 512, &needed, buffer, 512, &needed, &info);
      }
      polls_.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> polls_{0};
  // Declared last: members are initialized in this order, so stop_ and polls_ exist before the new
  // thread reads them.
  std::thread thread_;
};

TEST(SessionThreads, ScanReportAndCleanWhilePolled) {
  TempTree tree;
  // Spreads 400 files over the folders d0 to d19, 20 in each; f25, for example, goes to d5.
  for (int i = 0; i < 400; ++i) tree.File("d" + std::to_string(i % 20) + "/f" + std::to_string(i), 8);
  sn_session* session = nullptr;
  ASSERT_EQ(sn_session_create(&session), SN_OK);
  {
    Poller poller(session);
    ASSERT_EQ(sn_session_start_scan(session, tree.root16().c_str(), 0), SN_OK);
    uint64_t count = 0;
    ASSERT_EQ(sn_session_report_count(session, &count), SN_OK);
    // The scan has returned, so the count is final even though the poller is still reading.
    ASSERT_EQ(count, 400u);
    std::vector<uint64_t> all(count);
    for (uint64_t i = 0; i < count; ++i) all[i] = i;
    EXPECT_EQ(sn_session_start_clean(session, all.data(), all.size()), SN_OK);
    sn_session_clean_progress clean{};
    ASSERT_EQ(sn_session_poll_clean(session, &clean), SN_OK);
    EXPECT_EQ(clean.cleaned, 400u);
  }
  EXPECT_FALSE(Exists(tree.Path("d0/f0")));
  EXPECT_EQ(sn_session_destroy(session), SN_OK);
}

TEST(SessionThreads, CancelledScanEndsPromptlyAndCannotBeCleaned) {
  TempTree tree;
  tree.File("a", 1);
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  sn_session* session = nullptr;
  ASSERT_EQ(sn_session_create(&session), SN_OK);
  sn_status result = SN_OK;
  {
    Poller poller(session);
    // Starting a scan blocks until it ends, so it needs its own thread for this one to cancel it.
    std::thread worker([&] { result = sn_session_start_scan(session, tree.root16().c_str(), 0); });
    // Waits until the scan is seen running, because both the refused destroy and the cancel below
    // need a scan under way.
    for (sn_session_scan_progress p{}; sn_session_poll_scan(session, &p) == SN_OK && p.state != SN_STATE_RUNNING;)
      std::this_thread::yield();
    EXPECT_EQ(sn_session_destroy(session), SN_BUSY);  // refused while the scan runs
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(sn_session_cancel_scan(session), SN_OK);
    worker.join();
    // The hold set above is 5000 ms, so ending within one second shows that the cancel cut it
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  }
  ::unsetenv("SARNOVEL_SCAN_HOLD_MS");
  // Read after the join, so the worker's write to result is complete.
  EXPECT_EQ(result, SN_CANCELLED);
  sn_session_scan_progress progress{};
  ASSERT_EQ(sn_session_poll_scan(session, &progress), SN_OK);
  EXPECT_EQ(progress.state, SN_STATE_CANCELLED);
  EXPECT_EQ(progress.result, SN_CANCELLED);
  // The empty selection is valid in itself; it is refused because a cancelled scan is not a
  // completed one.
  EXPECT_EQ(sn_session_start_clean(session, nullptr, 0), SN_WRONG_STATE);
  EXPECT_EQ(sn_session_destroy(session), SN_OK);
}

TEST(SessionThreads, CancelledCleanLeavesTheRestInPlace) {
  TempTree tree;
  // Many small files, so that the clean is likely to be still at work when the cancel arrives.
  for (int i = 0; i < 3000; ++i) tree.File("f" + std::to_string(i), 1);
  sn_session* session = nullptr;
  ASSERT_EQ(sn_session_create(&session), SN_OK);
  ASSERT_EQ(sn_session_start_scan(session, tree.root16().c_str(), 0), SN_OK);
  std::vector<uint64_t> all(3000);
  for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;

  sn_status result = SN_OK;
  std::thread worker([&] { result = sn_session_start_clean(session, all.data(), all.size()); });
  // Cancel once the pass has removed something.
  for (sn_session_clean_progress p{}; sn_session_poll_clean(session, &p) == SN_OK;) {
    // IDLE means the worker has not begun yet, so polling goes on. An end state means the clean
    // finished before a removal was noticed, and waiting longer would never end.
    if (p.state != SN_STATE_IDLE && p.state != SN_STATE_RUNNING) break;
    if (p.cleaned > 0) {
      sn_session_cancel_clean(session);
      break;
    }
    std::this_thread::yield();
  }
  worker.join();
  sn_session_clean_progress clean{};
  ASSERT_EQ(sn_session_poll_clean(session, &clean), SN_OK);
  EXPECT_EQ(clean.result, result);
  // Whether the cancel landed before the last file or not, the counters match the disk.
  uint64_t still_there = 0;
  for (int i = 0; i < 3000; ++i) still_there += Exists(tree.Path("f" + std::to_string(i))) ? 1 : 0;
  // The cancel is looked at between files, and each removal adds one to the count, so no file is
  // removed uncounted. With 10 cleaned, 2,990 must remain.
  EXPECT_EQ(still_there, 3000 - clean.cleaned);
  if (result == SN_CANCELLED) {
    EXPECT_EQ(clean.state, SN_STATE_CANCELLED);
    EXPECT_LT(clean.cleaned, 3000u);
  } else {
    EXPECT_EQ(result, SN_OK);
    EXPECT_EQ(clean.cleaned, 3000u);
  }
  EXPECT_EQ(sn_session_destroy(session), SN_OK);
}

}  // namespace
}  // namespace sarnovel::engine
