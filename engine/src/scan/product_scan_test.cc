/*
 * Drives the exported scan calls on a single thread with scripted runners in place of real walks.
 * A ScanScript says which files are visited, which rows are reported and how the run ends;
 * ScriptedRunner plays it for one mode, and the tests then read the handle through the poll, path,
 * performance and row calls. Since a start returns after its run has ended, the values read next
 * are final. The last test covers the environment setting behind the hold.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/test_runner.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using testing::FileRow;
using testing::HeaderRow;
using testing::ScanScript;
using testing::ScriptedRunner;

// Gives each test a fresh handle and destroys it afterwards. Destroy must succeed, so a test that
// left the handle busy would fail in TearDown.
class ProductScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sn_product_scan_create(&scan_), SN_OK); }
  void TearDown() override {
    if (scan_ != nullptr) {
      EXPECT_EQ(sn_product_scan_destroy(scan_), SN_OK);
    }
  }

  // Roots and strings live just for this call, which is enough because the handle keeps its own
  // copy. protect is 0 here, so the two folders are not required.
  sn_status Start(uint32_t mode = SN_MODE_LARGE) {
    const char16_t* roots[] = {u"/data"};
    const sn_product_scan_request request{56, mode, roots, 1, u"/home/u", u"/", 0, 0, u"/rules.xml"};
    return sn_product_scan_start(scan_, &request);
  }
  sn_product_scan_progress Poll() {
    sn_product_scan_progress progress{};
    EXPECT_EQ(sn_product_scan_poll(scan_, &progress), SN_OK);
    return progress;
  }
  uint64_t RowCount() {
    uint64_t count = 0;
    EXPECT_EQ(sn_product_scan_report_count(scan_, &count), SN_OK);
    return count;
  }
  // The status is dropped on purpose: the null text buffers have no room for the strings, and just
  // the fixed-size record is wanted.
  sn_report_row_info Info(uint64_t index) {
    sn_report_row_info info{};
    sn_product_scan_report_row(scan_, index, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                               nullptr, &info);
    return info;
  }

  // A test that destroys the handle itself must set this to null, or TearDown would destroy it
  // again.
  sn_product_scan* scan_ = nullptr;
};

TEST_F(ProductScanTest, NewHandleIsIdleAndEmpty) {
  const auto progress = Poll();
  EXPECT_EQ(progress.state, SN_STATE_IDLE);
  EXPECT_EQ(progress.files_visited, 0u);
  EXPECT_EQ(RowCount(), 0u);
  sn_scan_performance performance{};
  // 192 is the full size of the performance record; the call refuses a smaller struct_size, so it
  // has to be set first.
  performance.struct_size = 192;
  ASSERT_EQ(sn_product_scan_get_performance(scan_, &performance), SN_OK);
  EXPECT_EQ(performance.total_us, 0u);
  uint64_t needed = 0;
  EXPECT_EQ(sn_product_scan_current_path(scan_, nullptr, 0, &needed), SN_BUFFER_TOO_SMALL);
  // An empty path still needs one character, for the terminating zero.
  EXPECT_EQ(needed, 1u);
  sn_report_row_info info{};
  EXPECT_EQ(sn_product_scan_report_row(scan_, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                       0, nullptr, &info),
            SN_INDEX_OUT_OF_RANGE);
}

// Each call gets a null handle or a null output, and some get both in turn.
TEST_F(ProductScanTest, NullArgumentsAreRefused) {
  uint64_t value = 0;
  sn_product_scan_progress progress{};
  sn_report_row_info info{};
  EXPECT_EQ(sn_product_scan_create(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_start(nullptr, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_start(scan_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_cancel(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_destroy(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_poll(nullptr, &progress), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_poll(scan_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_current_path(nullptr, nullptr, 0, &value), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_current_group(nullptr, nullptr, 0, &value), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_get_performance(scan_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_report_count(scan_, nullptr), SN_INVALID_ARGUMENT);
  // Row 0 does not exist yet, but the missing info record is reported first: arguments are checked
  // before the index.
  EXPECT_EQ(sn_product_scan_report_row(scan_, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                       0, nullptr, nullptr),
            SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_report_row(nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                       nullptr, 0, nullptr, &info),
            SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_report_row_parent_group_id(scan_, 0, nullptr), SN_INVALID_ARGUMENT);
  // With a valid output the same call gets as far as the index check, and the empty report has no
  // row 0.
  EXPECT_EQ(sn_product_scan_report_row_parent_group_id(scan_, 0, &value), SN_INDEX_OUT_OF_RANGE);
}

TEST_F(ProductScanTest, WholeScanPublishesCountersRowsAndPerformance) {
  ScanScript script;
  // The visited files add up to 3 files and 100 + 0 + 50 = 150 bytes. The rows are scripted
  // separately, so visited and reported totals come from different inputs.
  script.files = {{u"/data/a", 100}, {u"/data/b", 0}, {u"/data/c", 50}};
  auto with_parent = FileRow(u"/data/c", 50);
  // A parent group of 9 on the last row alone shows that the value is stored with its row.
  with_parent.parent_group_id = 9;
  script.rows = {HeaderRow(u"cat", 1), FileRow(u"/data/a", 100), FileRow(u"/data/b", 0), HeaderRow(u"cat2", 2),
                 with_parent};
  ScriptedRunner runner(SN_MODE_LARGE, script);
  ASSERT_EQ(Start(), SN_OK);

  const auto progress = Poll();
  EXPECT_EQ(progress.state, SN_STATE_COMPLETED);
  EXPECT_EQ(progress.result, SN_OK);
  EXPECT_EQ(progress.files_visited, 3u);
  EXPECT_EQ(progress.bytes_visited, 150u);
  EXPECT_EQ(progress.reported_rows, 3u);
  EXPECT_EQ(progress.reported_bytes, 150u);  // headers and empty files add nothing

  ASSERT_EQ(RowCount(), 5u);
  // Headers all carry the same marker id, while file rows count up from 0 without gaps, so the row
  // at index 4 has id 2.
  const uint64_t expected_ids[] = {SN_HEADER_ROW_ID, 0, 1, SN_HEADER_ROW_ID, 2};
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(Info(i).row_id, expected_ids[i]) << i;
  uint64_t parent = 0;
  ASSERT_EQ(sn_product_scan_report_row_parent_group_id(scan_, 4, &parent), SN_OK);
  EXPECT_EQ(parent, 9u);

  sn_scan_performance performance{};
  performance.struct_size = 192;
  ASSERT_EQ(sn_product_scan_get_performance(scan_, &performance), SN_OK);
  EXPECT_EQ(performance.mode, SN_MODE_LARGE);
  EXPECT_EQ(performance.files_visited, 3u);
  EXPECT_EQ(performance.bytes_visited, 150u);
  // Counts the two headers as well, unlike cleanable_rows on the next line.
  EXPECT_EQ(performance.report_records, 5u);
  EXPECT_EQ(performance.cleanable_rows, 3u);
  EXPECT_EQ(performance.result, 0);
  sn_scan_performance again{};
  again.struct_size = 192;
  ASSERT_EQ(sn_product_scan_get_performance(scan_, &again), SN_OK);
  EXPECT_EQ(again.total_us, performance.total_us);  // frozen after the end

  // The current group is set only by junk scans.
  uint64_t needed = 0;
  EXPECT_EQ(sn_product_scan_current_group(scan_, nullptr, 0, &needed), SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 1u);
  char16_t path[32];
  ASSERT_EQ(sn_product_scan_current_path(scan_, path, 32, &needed), SN_OK);
  // Three files were visited but the path is still the first one: it is not refreshed for each
  // file of a quick run.
  EXPECT_EQ(std::u16string(path), u"/data/a");
}

// Each case sets what the runner returns, whether it throws, and whether a cancel arrives before
// it returns. An exception becomes SN_FAILURE, and a cancel replaces success, failure and
// exception alike.
TEST_F(ProductScanTest, ResultsEndInTheirStates) {
  struct Case {
    const char* name;
    sn_status result;
    bool throws;
    bool cancel_before_return;
    sn_status expected;
    sn_scan_state state;
  };
  const Case cases[] = {
      {"completed", SN_OK, false, false, SN_OK, SN_STATE_COMPLETED},
      {"failure", SN_FAILURE, false, false, SN_FAILURE, SN_STATE_FAILED},
      {"bad rules", SN_INVALID_ARGUMENT, false, false, SN_INVALID_ARGUMENT, SN_STATE_FAILED},
      {"cancelled", SN_CANCELLED, false, false, SN_CANCELLED, SN_STATE_CANCELLED},
      {"exception", SN_OK, true, false, SN_FAILURE, SN_STATE_FAILED},
      {"cancel after the last file wins", SN_OK, false, true, SN_CANCELLED, SN_STATE_CANCELLED},
      {"cancel wins over failure", SN_FAILURE, false, true, SN_CANCELLED, SN_STATE_CANCELLED},
      {"cancel wins over exception", SN_OK, true, true, SN_CANCELLED, SN_STATE_CANCELLED},
  };
  // All cases share one handle, so a failed or cancelled run must also leave it ready for the next
  // start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanScript script;
    script.rows = {FileRow(u"/data/kept", 7)};
    script.result = c.result;
    script.throw_at_end = c.throws;
    // The cancel comes from inside the runner, on the scanning thread. It takes the handle's
    // mutex, so this also relies on the run not holding that mutex.
    if (c.cancel_before_return) script.before_return = [](sn_product_scan* s) { sn_product_scan_cancel(s); };
    ScriptedRunner runner(SN_MODE_LARGE, script);
    EXPECT_EQ(Start(), c.expected);
    const auto progress = Poll();
    EXPECT_EQ(progress.state, c.state);
    EXPECT_EQ(progress.result, c.expected);
    EXPECT_EQ(RowCount(), 1u);  // rows added before a failure stay readable
  }
}

// The handle is reset before the runner is looked up, so the missing runner shows up as a failed
// run and not as a refused request.
TEST_F(ProductScanTest, ModeWithoutRunnerIsUnsupported) {
  const ScanRunner previous = ReplaceScanRunner(SN_MODE_DUPLICATE, nullptr);
  EXPECT_EQ(Start(SN_MODE_DUPLICATE), SN_WRONG_STATE);
  EXPECT_EQ(Poll().state, SN_STATE_FAILED);
  // Runners are registered outside the handle, so the old one is put back for the tests that
  // follow.
  ReplaceScanRunner(SN_MODE_DUPLICATE, previous);
}

// The request is parsed before the handle is reset. Each bad request here breaks one rule (size
// 55, mode 3, no roots), and after each the two rows and the completed state must still be there.
TEST_F(ProductScanTest, RefusedRequestKeepsPreviousRows) {
  ScanScript script;
  script.rows = {FileRow(u"/data/a", 1), FileRow(u"/data/b", 2)};
  ScriptedRunner runner(SN_MODE_LARGE, script);
  ASSERT_EQ(Start(), SN_OK);
  const char16_t* roots[] = {u"/data"};
  const sn_product_scan_request bad[] = {
      {55, SN_MODE_LARGE, roots, 1, nullptr, nullptr, 0, 0, nullptr},
      {56, 3, roots, 1, nullptr, nullptr, 0, 0, nullptr},
      {56, SN_MODE_LARGE, nullptr, 0, nullptr, nullptr, 0, 0, nullptr},
  };
  for (const auto& request : bad) {
    EXPECT_EQ(sn_product_scan_start(scan_, &request), SN_INVALID_ARGUMENT);
    EXPECT_EQ(RowCount(), 2u);
    EXPECT_EQ(Poll().state, SN_STATE_COMPLETED);
  }
  // Just the first, valid start reached the runner.
  EXPECT_EQ(runner.runs(), 1);
}

// The first run leaves a file, a row and a path behind; the second, in another mode and with an
// empty script, must show none of them.
TEST_F(ProductScanTest, NewStartForgetsThePreviousScan) {
  {
    ScanScript script;
    script.files = {{u"/data/a", 5}};
    script.rows = {FileRow(u"/data/a", 5)};
    ScriptedRunner runner(SN_MODE_LARGE, script);
    ASSERT_EQ(Start(), SN_OK);
  }
  ScriptedRunner runner(SN_MODE_JUNK, ScanScript{});
  ASSERT_EQ(Start(SN_MODE_JUNK), SN_OK);
  const auto progress = Poll();
  EXPECT_EQ(progress.files_visited, 0u);
  EXPECT_EQ(progress.reported_rows, 0u);
  EXPECT_EQ(RowCount(), 0u);
  uint64_t needed = 0;
  sn_product_scan_current_path(scan_, nullptr, 0, &needed);
  // 1 means that just the terminating zero is left, so the old path was cleared.
  EXPECT_EQ(needed, 1u);
}

// If the idle cancel were kept, the start below would return SN_CANCELLED.
TEST_F(ProductScanTest, CancelWhenNothingRunsIsNotRemembered) {
  EXPECT_EQ(sn_product_scan_cancel(scan_), SN_OK);
  ScriptedRunner runner(SN_MODE_LARGE, ScanScript{});
  EXPECT_EQ(Start(), SN_OK);
}

// Sizes below 192 are refused and larger ones accepted, with 192 bytes written at most. The buffer
// holds 200 bytes to fit the largest case, and the 0xAB fill shows which bytes were written.
TEST_F(ProductScanTest, PerformanceRecordSizes) {
  ScriptedRunner runner(SN_MODE_LARGE, ScanScript{});
  ASSERT_EQ(Start(), SN_OK);
  const struct {
    uint32_t size;
    sn_status expected;
  } cases[] = {{0, SN_INVALID_ARGUMENT}, {191, SN_INVALID_ARGUMENT}, {192, SN_OK}, {200, SN_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    unsigned char buffer[200];
    std::memset(buffer, 0xAB, sizeof buffer);
    // struct_size is the first field, so copying the four bytes of the size to the front sets it.
    std::memcpy(buffer, &c.size, sizeof c.size);
    auto* record = reinterpret_cast<sn_scan_performance*>(buffer);
    EXPECT_EQ(sn_product_scan_get_performance(scan_, record), c.expected);
    if (c.expected == SN_OK) {
      // The call writes back the size it filled in, so a caller that passed 200 reads 192.
      EXPECT_EQ(record->struct_size, 192u);
      EXPECT_EQ(record->mode, SN_MODE_LARGE);
      for (int i = 192; i < 200; ++i) EXPECT_EQ(buffer[i], 0xAB);  // past the record: untouched
    } else {
      // Byte 4 is the first one after struct_size, so a refused call must have left it alone.
      EXPECT_EQ(buffer[4], 0xAB);  // nothing read or written past struct_size
    }
  }
}

// The setting is read as a leading number, so "12abc" gives 12, and is capped at 5000. A value of
// 16 or more characters counts as unset; length is taken in characters and not in bytes, as the
// two-byte letters in the last rows show.
TEST(ScanHold, EnvironmentValues) {
  const struct {
    const char* value;
    uint32_t ms;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"100", 100},
      {"60000", 5000},
      {"abc", 0},
      {"12abc", 12},
      {"000000000000100", 100} /* 15 characters */,
      {"0000000000000100", 0} /* 16 characters: ignored */,
      {"-1", 5000} /* wraps like the platform's unsigned conversion, then capped */,
      {"100\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       100} /* 15 characters in 27 bytes */,
      {"100\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0}
      /* 16 characters */};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("SARNOVEL_SCAN_HOLD_MS");
    } else {
      setenv("SARNOVEL_SCAN_HOLD_MS", c.value, 1);
    }
    EXPECT_EQ(ScanHoldMilliseconds(), c.ms);
  }
  // A value left behind would delay the scans of later tests in this process.
  unsetenv("SARNOVEL_SCAN_HOLD_MS");
}

}  // namespace
}  // namespace sarnovel::engine
