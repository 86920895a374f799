// A junk scan cancelled from another thread while it sweeps a large folder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;
using testing::RowView;

// The scan runs on the main thread while a second thread polls and cancels as soon as one file is
// reported. The 4000 files keep the sweep going long enough for the cancel to arrive before it
// ends.
TEST(JunkScanThreads, CancelDuringASweepKeepsTheRowsFound) {
  TempTree home, rules_folder;
  for (int i = 0; i < 4000; ++i) home.File("big/f" + std::to_string(i), 1);
  const std::string rules = testing::WriteRulesFile(
      rules_folder.root(), "<Root><Category DisplayName=\"K\"><Folder Path=\"{UserHome}/big\"/></Category></Root>");
  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  // Lets the canceller leave its loop if the scan ends without reporting a row; otherwise the join
  // would wait forever.
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    sn_product_scan_progress progress{};
    while (!done.load()) {
      sn_product_scan_poll(scan, &progress);
      if (progress.reported_rows > 0) {
        sn_product_scan_cancel(scan);
        return;
      }
      std::this_thread::yield();
    }
  });
  std::vector<RowView> rows;
  const sn_status status = testing::RunJunkScanOn(scan, home.root(), rules, &rows);
  done = true;
  // The join must come before the handle is destroyed, because the canceller still polls it until
  // then.
  canceller.join();
  EXPECT_EQ(status, SN_CANCELLED);
  EXPECT_GE(rows.size(), 3u);  // category header, folder header, at least one file
  sn_product_scan_progress progress{};
  sn_product_scan_poll(scan, &progress);
  EXPECT_EQ(progress.state, uint32_t{SN_STATE_CANCELLED});
  sn_product_scan_destroy(scan);
}

}  // namespace
}  // namespace sarnovel::engine
