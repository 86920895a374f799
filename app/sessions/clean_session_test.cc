/*
 * Runs scan and clean sessions against real engine handles and a temporary folder tree, and checks
 * PollNews and SessionRunner on their own. A typical fixture test writes files, scans them to the
 * end, picks row ids from the report, hands those to the clean session of the same module, then
 * compares the final update with the files left on disk. Helpers keep one order: wait for the
 * terminal update, join the session, flush the UI queue. Counting finals only after that also
 * catches a second one posted late. Tests that need a particular interleaving hold the worker at
 * its entry with a promise instead of sleeping.
 */
#include "app/sessions/clean_session.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "app/sessions/scan_session.h"
#include "app/sessions/session_runner.h"
#include "app/sessions/session_set.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"

namespace sarnovel::sessions {
namespace {

using platform::testing::TempTree;
using testing::Recorder;
using testing::U16;
using testing::U8;
using ScanRecorder = Recorder<NativeScanUpdate>;
using CleanRecorder = Recorder<NativeCleanUpdate>;

// Category name written into the rules by JunkFixture. Rows under it are listed but come back with
// default_selected false, which is why the selected counts below leave out the two files in dl.
constexpr char kDownloadsKey[] = "Page_JunkFiles_Report_Category_Downloads";

// Owns one session set per test, with the scan and clean sessions reached by module index.
// Sessions with the same index work on the same engine handles, so a clean sees the rows of the
// scan before it; different indexes are independent.
class CleanSessionTest : public testing::FolderTreeTest {
 protected:
  void SetUp() override {
    FolderTreeTest::SetUp();
    set_ = CreateNativeSessionSet(ui_.Poster(), ui_.Wake(), Threads());
  }
  void TearDown() override {
    // The sessions go first, while the folder tree and whatever else the base fixture tears down
    // are still there.
    set_.reset();
    FolderTreeTest::TearDown();
  }

  NativeScanSession& scan(uint32_t m = 0) { return *GetScanSession(*set_, m); }
  NativeCleanSession& clean(uint32_t m = 0) { return *GetCleanSession(*set_, m); }

  // `count` files below home/junk (swept, selected by default) and two in home/dl (a
  // downloads rule: listed, not selected).
  NativeScanRequest JunkFixture(int count) {
    // Spreads the files over d0 to d3 with lengths of 10 to 16 bytes: i = 9 gives junk/d1/f9 with
    // 12 bytes. Calling the fixture again puts back files a clean has removed, which the looping
    // tests rely on.
    for (int i = 0; i < count; ++i) {
      testing::WriteFileWithFolders(home_ + "/junk/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                                    std::string(10 + i % 7, 'j'));
    }
    testing::WriteFileWithFolders(home_ + "/dl/a.zip", "aa");
    testing::WriteFileWithFolders(home_ + "/dl/b.zip", "bbb");
    // No rule covers this file, so a clean that reached beyond its rows would show in the file
    // lists.
    testing::WriteFileWithFolders(home_ + "/keep/k", "k");
    const std::string xml = std::string("<?xml version=\"1.0\"?><Root><Category DisplayName=\"Cat\">") +
                            "<Folder Path=\"{UserHome}/junk\" DisplayName=\"Rule_junk\"/></Category>" +
                            "<Category DisplayName=\"" + kDownloadsKey + "\">" +
                            "<Folder Path=\"{UserHome}/dl\" DisplayName=\"Rule_dl\"/></Category></Root>";
    testing::WriteFileWithFolders(tree_.root() + "/rules.xml", xml);
    // Only the request is built here; nothing is scanned until a test passes it to a session.
    return testing::JunkScanRequest(home_, tree_.root() + "/rules.xml");
  }

  // Runs a product scan to its end and checks its final state. A failed ASSERT leaves only this
  // helper, not the calling test, so the caller's own checks still run afterwards.
  void ScanAndWait(NativeScanSession& session, const NativeScanRequest& request, uint32_t state = SN_STATE_COMPLETED) {
    ScanRecorder recorder;
    ASSERT_TRUE(session.StartProductScan(request, recorder.Callback()));
    ASSERT_TRUE(recorder.WaitForTerminal());
    // Join comes before Flush so that everything the session's threads posted is already queued
    // when the queue is drained.
    session.Join();
    ui_.Flush();
    ASSERT_EQ(recorder.updates().back().state, state);
  }
  // The same for a scan through the legacy handle, which takes one root and a mode. The finals are
  // counted after the flush, so an extra one still waiting in the queue is caught.
  void LegacyScanAndWait(NativeScanSession& session, const std::string& root, uint32_t mode) {
    ScanRecorder recorder;
    ASSERT_TRUE(session.StartSessionScan(U16(root), mode, recorder.Callback()));
    ASSERT_TRUE(recorder.WaitForTerminal());
    session.Join();
    ui_.Flush();
    ASSERT_EQ(recorder.TerminalCount(), 1u);
    ASSERT_EQ(recorder.updates().back().state, SN_STATE_COMPLETED);
  }
  // Runs a clean to its end and returns its one final snapshot.
  NativeCleanUpdate CleanAndWait(NativeCleanSession& session, std::vector<uint64_t> ids) {
    CleanRecorder recorder;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void. If nothing arrived, the caller gets a default update and fails on its own comparisons.
    EXPECT_TRUE(session.StartClean(std::move(ids), recorder.Callback()));
    EXPECT_TRUE(recorder.WaitForTerminal());
    session.Join();
    ui_.Flush();
    EXPECT_EQ(recorder.TerminalCount(), 1u);
    const auto updates = recorder.updates();
    return updates.empty() ? NativeCleanUpdate{} : updates.back();
  }

  // Polls the legacy engine handle directly, past the session, so a test can tell whether the
  // engine itself did any work.
  sn_session_scan_progress LegacyProgress() {
    sn_session_scan_progress p{};
    sn_session_poll_scan(scan().core()->session, &p);
    return p;
  }

  // Collects row ids, not positions in the report. The cleanable check keeps out group headers,
  // which share one id.
  static std::vector<uint64_t> DefaultSelectedIds(const std::vector<NativeReportRow>& rows) {
    std::vector<uint64_t> ids;
    for (const auto& r : rows) {
      if (r.default_selected && r.cleanable) ids.push_back(r.row_id);
    }
    return ids;
  }

  testing::UiHarness ui_;
  std::unique_ptr<NativeSessionSet> set_;
};

TEST_F(CleanSessionTest, RowsComeBackWholeInEngineOrder) {
  ScanAndWait(scan(), JunkFixture(12));
  const std::vector<NativeReportRow> rows = scan().ReadReportRows();
  sn_product_scan* handle = scan().core()->product_scan;
  uint64_t count = 0;
  ASSERT_EQ(sn_product_scan_report_count(handle, &count), SN_OK);
  ASSERT_EQ(rows.size(), count);
  // Twelve junk files and two downloads make 14 file rows, so a larger count means that at least
  // one header row is present.
  ASSERT_GT(count, 14u);
  bool position_differs = false;
  size_t headers = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // The engine's own export of the same index, read into generous buffers.
    std::u16string texts[4];
    uint64_t needed[4];
    sn_report_row_info info{};
    for (auto& t : texts) t.assign(4096, u'\0');
    ASSERT_EQ(
        sn_product_scan_report_row(handle, i, texts[0].data(), 4096, &needed[0], texts[1].data(), 4096, &needed[1],
                                   texts[2].data(), 4096, &needed[2], texts[3].data(), 4096, &needed[3], &info),
        SN_OK);
    // `needed` counts the terminating zero: a two-character name reports 3 and is cut to 2.
    for (int k = 0; k < 4; ++k) texts[k].resize(needed[k] - 1);
    uint64_t parent = 0;
    ASSERT_EQ(sn_product_scan_report_row_parent_group_id(handle, i, &parent), SN_OK);
    const NativeReportRow& r = rows[i];
    EXPECT_EQ(r.texts.path(), texts[0]);
    EXPECT_EQ(r.texts.name(), texts[1]);
    EXPECT_EQ(r.texts.category(), texts[2]);
    EXPECT_EQ(r.texts.detail(), texts[3]);
    EXPECT_EQ(r.row_id, info.row_id);
    EXPECT_EQ(r.group_id, info.group_id);
    EXPECT_EQ(r.parent_group_id, parent);
    EXPECT_EQ(r.row_kind, info.kind);
    EXPECT_EQ(r.size, info.size);
    EXPECT_EQ(r.modified_ticks, info.modified);
    EXPECT_EQ(r.cleanable, info.cleanable != 0);
    EXPECT_EQ(r.default_selected, info.default_selected != 0);
    EXPECT_EQ(r.file_type, info.file_type);
    if (r.row_kind == SN_ROW_GROUP_HEADER) {
      ++headers;
      EXPECT_EQ(r.row_id, SN_HEADER_ROW_ID);
      EXPECT_FALSE(r.cleanable);
    }
    // Looks for at least one file row whose id is not its index. Without such a row, code that
    // mistook one for the other would pass unnoticed. Headers are left out because their shared id
    // differs from the index anyway.
    position_differs = position_differs || (r.row_kind != SN_ROW_GROUP_HEADER && r.row_id != i);
  }
  EXPECT_GT(headers, 0u);
  EXPECT_TRUE(position_differs);
}

TEST_F(CleanSessionTest, EmptyReportGivesNoRows) {
  // One byte is far below the 10 MiB a large-file scan looks for, so the scan completes normally
  // with a report that has no rows.
  testing::WriteFileWithFolders(home_ + "/small/s", "s");
  NativeScanRequest large;
  large.mode = SN_MODE_LARGE;
  large.roots = {U16(home_ + "/small")};
  large.user_home = U16(home_);
  large.system_root = u"/";
  ScanAndWait(scan(), large);
  EXPECT_TRUE(scan().ReadReportRows().empty());
}

TEST_F(CleanSessionTest, CleanRemovesExactlyTheSelectedRows) {
  ScanAndWait(scan(), JunkFixture(12));
  const auto rows = scan().ReadReportRows();
  const auto ids = DefaultSelectedIds(rows);
  ASSERT_EQ(ids.size(), 12u);  // the downloads rows stay unchecked
  // The twelve file lengths add up to 151 bytes: 12 times 10, plus 21 for f0 to f6 and 10 for f7
  // to f11.
  uint64_t selected_bytes = 0;
  for (const auto& r : rows) {
    if (r.default_selected) selected_bytes += static_cast<uint64_t>(r.size);
  }
  EXPECT_TRUE(AnySessionBusy(*set_) == false);
  const NativeCleanUpdate u = CleanAndWait(clean(), ids);
  EXPECT_EQ(u.state, SN_STATE_COMPLETED);
  EXPECT_EQ(u.result, SN_OK);
  EXPECT_EQ(u.targets, 12u);
  EXPECT_EQ(u.cleaned, 12u);
  EXPECT_EQ(u.failed, 0u);
  EXPECT_EQ(u.bytes_freed, selected_bytes);
  EXPECT_EQ(testing::ListFiles(home_), (std::vector<std::string>{"dl/a.zip", "dl/b.zip", "keep/k"}));
  // The report keeps its rows, now marked cleaned.
  size_t cleaned = 0;
  // Read afresh, since `rows` was taken before the clean and still holds the old marks.
  for (const auto& r : scan().ReadReportRows()) cleaned += r.cleaned;
  EXPECT_EQ(cleaned, 12u);
}

TEST_F(CleanSessionTest, FailedRowsAreCountedAndAllFailedIsAFailure) {
  struct Case {
    const char* name;
    int read_only;  // how many of the three selected files are made read-only
    bool pass_ids;  // false: the pass gets an empty id list
    uint32_t state, result;
    uint64_t cleaned, failed;
    size_t left;
  };
  // Each case has three selected files. One failure among them still completes the pass (2
  // cleaned, 1 failed, 1 left); the pass counts as failed when none of its targets could be
  // cleaned. An empty list has no targets, so it completes and leaves all three files.
  const Case cases[] = {
      {"one read-only file", 1, true, SN_STATE_COMPLETED, SN_OK, 2, 1, 1},
      {"every row fails", 3, true, SN_STATE_FAILED, SN_FAILURE, 0, 3, 3},
      {"empty id list", 0, false, SN_STATE_COMPLETED, SN_OK, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty junk folder, so files the previous case left read-only do not
    // carry over into its counts.
    platform::DeleteTree(home_ + "/junk");
    ScanAndWait(scan(), JunkFixture(3));
    const auto rows = scan().ReadReportRows();
    std::vector<uint64_t> ids;
    int made_read_only = 0;
    for (const auto& r : rows) {
      if (!r.default_selected) continue;
      if (c.pass_ids) ids.push_back(r.row_id);
      // The mode changes after the scan, so the report still lists these files as selected. On
      // Linux a file's own mode does not stop its removal, which depends on the folder; the
      // expected failures therefore come from how the engine treats read-only files.
      if (made_read_only < c.read_only) {
        ::chmod(U8(r.texts.path()).c_str(), 0444);
        ++made_read_only;
      }
    }
    const NativeCleanUpdate u = CleanAndWait(clean(), ids);
    EXPECT_EQ(u.state, c.state);
    EXPECT_EQ(u.result, c.result);
    EXPECT_EQ(u.cleaned, c.cleaned);
    EXPECT_EQ(u.failed, c.failed);
    size_t left = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test; the bool adds 0
    // or 1.
    for (const auto& f : testing::ListFiles(home_)) left += f.rfind("junk/", 0) == 0;
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(CleanSessionTest, CancelBeforeThePassRunsIsForwardedOnce) {
  // With this many rows the pass is still under way when the poller forwards the cancel, which the
  // `cleaned` check below depends on.
  ScanAndWait(scan(), JunkFixture(20000));
  const auto ids = DefaultSelectedIds(scan().ReadReportRows());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  // Installed after the scan so that only the clean's worker enters it: a second entry would set
  // `entered` again, and std::promise throws on that.
  SetWorkerEntry([&] {
    entered.set_value();
    released.wait();
  });
  CleanRecorder recorder;
  ASSERT_TRUE(clean().StartClean(ids, recorder.Callback()));
  // From here the worker is held ahead of its pass, so the cancel below is certain to come before
  // the pass begins.
  entered.get_future().wait();
  EXPECT_TRUE(AnySessionBusy(*set_));  // only the clean runs
  EXPECT_FALSE(scan().IsRunning());
  clean().Cancel();  // the engine shows no running pass yet: the request waits for the poller
  release.set_value();
  ASSERT_TRUE(recorder.WaitForTerminal());
  clean().Join();
  ui_.Flush();
  const auto updates = recorder.updates();
  ASSERT_EQ(recorder.TerminalCount(), 1u);
  EXPECT_EQ(updates.back().state, SN_STATE_CANCELLED);
  EXPECT_EQ(updates.back().result, SN_CANCELLED);
  EXPECT_LT(updates.back().cleaned, ids.size());
  EXPECT_FALSE(AnySessionBusy(*set_));
}

TEST_F(CleanSessionTest, CleanWhileAnotherRunsIsRefusedAndCancelOnIdleDoesNothing) {
  ScanAndWait(scan(), JunkFixture(4));
  const auto ids = DefaultSelectedIds(scan().ReadReportRows());
  // Nothing is running, so this request must not linger and stop the clean started next; the four
  // cleaned rows at the end prove that.
  clean().Cancel();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SetWorkerEntry([released] { released.wait(); });
  CleanRecorder first;
  ASSERT_TRUE(clean().StartClean(ids, first.Callback()));
  bool second_called = false;
  // The first clean is held at its worker's entry, so it is certainly still running here. A
  // refused start returns false and must never call its callback, which is checked after the join
  // and flush.
  EXPECT_FALSE(clean().StartClean(ids, [&](const NativeCleanUpdate&) { second_called = true; }));
  release.set_value();
  ASSERT_TRUE(first.WaitForTerminal());
  clean().Join();
  ui_.Flush();
  EXPECT_FALSE(second_called);
  EXPECT_EQ(first.TerminalCount(), 1u);
  EXPECT_EQ(first.updates().back().cleaned, 4u);
}

TEST_F(CleanSessionTest, CancelAndJoinAllStopsEveryModule) {
  // A large clean, so that it is likely still busy when everything is cancelled. The scan hold is
  // set only after this fixture's own scan, which would otherwise be slowed too.
  const NativeScanRequest junk = JunkFixture(20000);
  ScanAndWait(scan(0), junk);
  const auto ids = DefaultSelectedIds(scan(0).ReadReportRows());
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  NativeScanRequest large;
  large.mode = SN_MODE_LARGE;
  large.roots = {U16(home_ + "/keep")};
  large.user_home = U16(home_);
  large.system_root = u"/";
  CleanRecorder cleaning;
  ScanRecorder scanning;
  // The clean and the scan run in different modules, so one call has to stop work on separate
  // engine handles.
  ASSERT_TRUE(clean(0).StartClean(ids, cleaning.Callback()));
  ASSERT_TRUE(scan(1).StartProductScan(large, scanning.Callback()));
  // Cancelling only once the scan reports itself running makes sure an active scan is stopped, not
  // one that has yet to start.
  ASSERT_TRUE(scanning.WaitFor([](const NativeScanUpdate& u) { return u.state == SN_STATE_RUNNING; }));
  const auto started = std::chrono::steady_clock::now();
  CancelAndJoinAllSessions(*set_);
  ::unsetenv("SARNOVEL_SCAN_HOLD_MS");
  // The limit lies below the 5000 ms hold: returning within 4000 ms means the cancel cut the hold
  // short instead of waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
  EXPECT_FALSE(AnySessionBusy(*set_));
  for (uint32_t m = 0; m < 3; ++m) {
    EXPECT_FALSE(scan(m).IsRunning());
    EXPECT_FALSE(clean(m).IsRunning());
  }
  // Only the scan's end state is fixed, because the hold keeps it from finishing by itself. For
  // the clean the test asks for one final, whatever its state.
  EXPECT_EQ(scan(1).GetDiagnostics().state, SN_STATE_CANCELLED);
  ui_.Flush();
  EXPECT_EQ(scanning.TerminalCount(), 1u);
  EXPECT_EQ(cleaning.TerminalCount(), 1u);
}

TEST_F(CleanSessionTest, ThreadStartFailureRunsNoPassAndLeavesTheModuleUsable) {
  const NativeScanRequest request = JunkFixture(3);
  const std::string root = home_ + "/junk";
  struct Case {
    const char* name;
    bool legacy_scan;  // StartSessionScan; else StartClean
    // Which thread start is refused, counting from 1: the worker starts first, then the poller.
    int failing_start;
  };
  const Case cases[] = {
      {"clean, worker refused", false, 1},
      {"clean, poller refused", false, 2},
      {"legacy scan, worker refused", true, 1},
      {"legacy scan, poller refused", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanAndWait(scan(), request);
    const auto ids = DefaultSelectedIds(scan().ReadReportRows());
    const auto before = testing::ListFiles(home_);
    const sn_session_scan_progress legacy_before = LegacyProgress();
    int starts = 0;
    // With failing_start 2, the first start gets 1 != 2 and is allowed, the second gets 2 != 2 and
    // is refused. That is the harder case: the worker thread already exists and must still end
    // without running its pass.
    SetAllow([&] { return ++starts != c.failing_start; });
    if (c.legacy_scan) {
      EXPECT_THROW(scan().StartSessionScan(U16(root), 0, [](const NativeScanUpdate&) {}), std::system_error);
    } else {
      EXPECT_THROW(clean().StartClean(ids, [](const NativeCleanUpdate&) {}), std::system_error);
    }
    // Allows thread starts again, since the checks below run a real scan or clean on the same
    // module.
    allow_ = nullptr;
    EXPECT_FALSE(AnySessionBusy(*set_));
    EXPECT_EQ(testing::ListFiles(home_), before);
    if (c.legacy_scan) {
      // The legacy handle did not scan again.
      EXPECT_EQ(LegacyProgress().files_visited, legacy_before.files_visited);
      EXPECT_EQ(LegacyProgress().state, legacy_before.state);
      EXPECT_FALSE(scan().GetDiagnostics().notification.accepting);
      LegacyScanAndWait(scan(), root, 0);
    } else {
      EXPECT_EQ(clean().GetDiagnostics().state, SN_STATE_IDLE);
      EXPECT_FALSE(clean().GetDiagnostics().notification.accepting);
      EXPECT_EQ(CleanAndWait(clean(), ids).cleaned, 3u);
      // Puts back the three files just cleaned; the next case scans with the same request and
      // expects them.
      JunkFixture(3);
    }
  }
}

TEST_F(CleanSessionTest, LegacyModeUntilTheFirstProductScanAndAfterALegacyScan) {
  for (int i = 0; i < 4; ++i) testing::WriteFileWithFolders(home_ + "/old/f" + std::to_string(i), "old");
  // A fresh module works through the legacy handle: no rows, and a clean the engine refuses.
  EXPECT_FALSE(scan().GetDiagnostics().product_mode);
  EXPECT_TRUE(scan().ReadReportRows().empty());
  // No scan has run, so the engine refuses the pass, and the refusal arrives as an ordinary failed
  // update instead of a false return from StartClean.
  NativeCleanUpdate u = CleanAndWait(clean(), {0});
  EXPECT_EQ(u.state, SN_STATE_FAILED);
  EXPECT_EQ(u.result, SN_WRONG_STATE);

  LegacyScanAndWait(scan(), home_ + "/old", 0);
  auto rows = scan().ReadReportRows();
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // In a legacy report the row id is the index, unlike in a product report. That is why ids 0
    // and 2 below remove f0 and f2 and leave f1 and f3.
    EXPECT_EQ(rows[i].row_id, i);
    EXPECT_EQ(rows[i].texts.path(), U16(home_ + "/old/f" + std::to_string(i)));
    EXPECT_EQ(rows[i].texts.name(), U16("f" + std::to_string(i)));
    EXPECT_EQ(rows[i].size, 3);
    EXPECT_EQ(rows[i].row_kind, SN_ROW_JUNK_FILE);
    EXPECT_TRUE(rows[i].cleanable);
    EXPECT_EQ(rows[i].file_type, SN_TYPE_OTHER);
  }
  u = CleanAndWait(clean(), {0, 2});
  EXPECT_EQ(u.state, SN_STATE_COMPLETED);
  EXPECT_EQ(u.targets, 2u);
  EXPECT_EQ(u.processed, 2u);
  EXPECT_EQ(testing::ListFiles(home_ + "/old"), (std::vector<std::string>{"f1", "f3"}));

  // A duplicate-mode legacy scan cannot be cleaned.
  LegacyScanAndWait(scan(), home_ + "/old", 2);
  u = CleanAndWait(clean(), {0});
  EXPECT_EQ(u.state, SN_STATE_FAILED);
  EXPECT_EQ(u.result, SN_WRONG_STATE);

  // A product scan switches the module over; a legacy scan switches it back.
  NativeScanRequest large;
  large.mode = SN_MODE_LARGE;
  large.roots = {U16(home_ + "/old")};
  large.user_home = U16(home_);
  large.system_root = u"/";
  ScanAndWait(scan(), large);
  EXPECT_TRUE(scan().GetDiagnostics().product_mode);
  EXPECT_TRUE(scan().ReadReportRows().empty());  // no file above 10 MiB
  LegacyScanAndWait(scan(), home_ + "/old", 0);
  EXPECT_FALSE(scan().GetDiagnostics().product_mode);
  // The two rows are f1 and f3, the files left by the clean above.
  EXPECT_EQ(scan().ReadReportRows().size(), 2u);
}

// The cycles the rule is about, each handed to the poller's step as the poller would: a legacy
// cycle that reads no texts after one that read a path hands that path on; a product scan's
// leaves it empty (its receivers keep the last text); a cycle with no news hands nothing on.
TEST(ScanPollTest, ACycleThatReadsNoTextsKeepsALegacyScansLastPath) {
  const auto poll = [](uint64_t files, std::u16string path) {
    NativeScanUpdate u;
    u.state = SN_STATE_RUNNING;
    u.files_visited = files;
    u.current_path = std::move(path);
    return u;
  };
  const struct {
    const char* name;
    bool legacy;
    NativeScanUpdate snapshot;
    bool texts_read;
    std::optional<std::u16string> handed_on;  // the path handed on; none: no news
  } cycles[] = {
      {"the first cycle, no texts", true, poll(1, u""), false, u""},
      {"a text cycle reads a path", true, poll(10, u"/h/many/d1/f1"), true, u"/h/many/d1/f1"},
      {"a cycle that reads none", true, poll(20, u""), false, u"/h/many/d1/f1"},
      {"no news", true, poll(20, u""), false, std::nullopt},
      {"a new path with the same count", true, poll(20, u"/h/many/d2/f9"), true, u"/h/many/d2/f9"},
      {"a product scan's cycle that reads none", false, poll(30, u""), false, u""},
  };
  std::optional<NativeScanUpdate> last;
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.name);
    // Gives the product cycle a previous path it could have repeated, so its empty result shows
    // that the path was deliberately not carried over.
    if (!c.legacy) last = poll(20, u"/h/many/d2/f9");
    std::optional<NativeScanUpdate> news = PollNews(c.snapshot, last, c.texts_read, c.legacy);
    ASSERT_EQ(news.has_value(), c.handed_on.has_value());
    if (!news) continue;
    EXPECT_EQ(news->current_path, *c.handed_on);
    EXPECT_EQ(news->files_visited, c.snapshot.files_visited);
    // Keeps the update as handed on, not the raw snapshot. The third cycle's snapshot has no path,
    // but its update carries d1/f1 into the next comparison. A cycle without news leaves `last` as
    // it was.
    last = std::move(news);
  }
}

// The same rule on a real walk, polled by a poller that hardly pauses: whatever cycles it gets,
// no progress after the first path shows none.
TEST_F(CleanSessionTest, LegacyProgressKeepsTheLastPathInCyclesThatReadNone) {
  // Forty folders of 100 empty files each, to make the walk long enough for several polls.
  for (int i = 0; i < 4000; ++i) {
    testing::WriteFileWithFolders(home_ + "/many/d" + std::to_string(i % 40) + "/f" + std::to_string(i), "");
  }
  SessionThreads threads = Threads();
  threads.poll_interval = std::chrono::milliseconds(1);
  // A set of its own, because the poll interval is passed in when a set is created and the
  // fixture's set already exists.
  auto set = CreateNativeSessionSet(ui_.Poster(), ui_.Wake(), threads);
  NativeScanSession& session = *GetScanSession(*set, 0);
  ScanRecorder recorder;
  ASSERT_TRUE(session.StartSessionScan(U16(home_ + "/many"), 0, recorder.Callback()));
  ASSERT_TRUE(recorder.WaitForTerminal());
  session.Join();
  ui_.Flush();
  ASSERT_EQ(recorder.TerminalCount(), 1u);
  bool path_seen = false;
  for (const auto& u : recorder.updates()) {
    if (u.state != SN_STATE_RUNNING) continue;
    if (path_seen) {
      EXPECT_FALSE(u.current_path.empty()) << "files " << u.files_visited;
    }
    path_seen = path_seen || !u.current_path.empty();
  }
}

TEST_F(CleanSessionTest, RepeatedShortRunsWithADelayedUiNeverDeliverTwoFinals) {
  const NativeScanRequest request = JunkFixture(2);
  ui_.SetRandomDrainDelay(777, 25);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    ScanAndWait(scan(), request);
    CleanRecorder cleaning;
    ASSERT_TRUE(clean().StartClean(DefaultSelectedIds(scan().ReadReportRows()), cleaning.Callback()));
    // Runs 1, 4, 7 and 10 cancel right after the start, so the cancel may land before, during or
    // after the pass. Any end state is accepted, as long as there is a single final.
    if (run % 3 == 1) clean().Cancel();
    ASSERT_TRUE(cleaning.WaitForTerminal());
    clean().Join();
    ui_.Flush();
    EXPECT_EQ(cleaning.TerminalCount(), 1u);
    JunkFixture(2);
    LegacyScanAndWait(scan(), home_ + "/junk", 0);  // the legacy poller, same rule
  }
}

// A poller pausing between polls wakes when the worker finishes, whether the end comes before
// or during its pause. The pause is an hour: a lost wake-up shows as the minute's wait failing.
TEST(SessionRunnerTest, APollerBetweenPollsWakesWhenTheRunEnds) {
  for (const bool finish_first : {true, false}) {
    SCOPED_TRACE(finish_first ? "finished before the pause" : "finished during the pause");
    SessionThreads threads;
    threads.poll_interval = std::chrono::hours(1);
    // The poster accepts tasks but drops them, so no update is delivered; only the wake-up between
    // worker and poller is under test.
    SessionRunner<NativeCleanUpdate> runner([](UiTask) { return true; }, [] { return true; }, threads);
    const auto state = runner.Begin([](const NativeCleanUpdate&) {});
    ASSERT_TRUE(state);
    std::promise<void> pausing, finish, woke;
    runner.Launch(
        state,
        [&](RunGate& gate) {
          if (gate.Proceed()) finish.get_future().wait();
          runner.Finish(SN_OK);
        },
        [&] {
          if (finish_first) {
            while (runner.IsRunning()) std::this_thread::yield();
          } else {
            // Signalled just before the wait begins, so the end may still slip in ahead of it; the
            // poller has to wake in either order.
            pausing.set_value();
          }
          runner.WaitWhileRunning();
          woke.set_value();
        });
    if (finish_first) {
      finish.set_value();
    } else {
      pausing.get_future().wait();
      finish.set_value();
    }
    EXPECT_EQ(woke.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    // Both thread bodies use the promises by reference, so the threads must be gone before this
    // iteration's locals are.
    runner.Join();
  }
}

}  // namespace
}  // namespace sarnovel::sessions
