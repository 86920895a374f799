// A clean pass cancelled from another thread between two removals.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::engine {
namespace {

// The clean call blocks its caller until the pass ends, so a second thread polls the progress and
// cancels once a file has been processed; the counters then show that the pass stopped partway.
TEST(CleanPassThreads, CancelBetweenFilesStopsBeforeTheNextTarget) {
  platform::testing::TempTree home, rules_folder;
  // Enough files that the pass should still be running when the poller's cancel arrives.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) home.File("cache/f" + std::to_string(i), 1);
  const std::string rules = testing::WriteRulesFile(
      rules_folder.root(), "<Root><Category DisplayName=\"K\"><Folder Path=\"{UserHome}/cache\"/></Category></Root>");
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  std::vector<testing::RowView> rows;
  ASSERT_EQ(testing::RunJunkScanOn(scan, home.root(), rules, &rows), SN_OK);
  std::vector<uint64_t> ids(kFiles);
  for (int i = 0; i < kFiles; ++i) ids[i] = static_cast<uint64_t>(i);

  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load()) {
      sn_clean_progress progress{};
      sn_product_scan_poll_clean(scan, &progress);
      // Waiting for a first processed file keeps the cancel from landing before the pass has
      // begun, and makes the lower bound of 1 below hold.
      if (progress.processed > 0) {
        sn_product_scan_cancel_clean(scan);
        return;
      }
      std::this_thread::yield();
    }
  });
  const sn_status status = sn_product_scan_start_clean(scan, ids.data(), ids.size());
  // Lets the poller leave its loop if it never saw progress; otherwise the join would hang.
  done = true;
  canceller.join();
  EXPECT_EQ(status, SN_CANCELLED);
  sn_clean_progress_detailed progress{};
  progress.struct_size = sizeof progress;
  ASSERT_EQ(sn_product_scan_poll_clean_detailed(scan, &progress), SN_OK);
  EXPECT_EQ(progress.state, uint32_t{SN_STATE_CANCELLED});
  EXPECT_GE(progress.processed, 1u);
  EXPECT_LT(progress.processed, uint64_t{kFiles});
  // A target the cancel kept from being taken counts as neither cleaned nor failed.
  EXPECT_EQ(progress.cleaned + progress.failed, progress.processed);
  sn_product_scan_destroy(scan);
}

}  // namespace
}  // namespace sarnovel::engine
