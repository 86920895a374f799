// The clean flow on its own, over a stand-in host: the start's guards, the undo of a start the
// session refuses, every ending of a file or virus clean, and the progress throttle.
#include "app/content/clean_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/content/report_binder.h"
#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/online/analytics_tracker.h"
#include "app/sessions/session_set.h"
#include "platform/sys/message_box.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "platform/win/headless_desktop.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

using S = UiPageState;

// Checked rows of every page as the binder reports them.
class StandInBinder : public ReportBinder {
 public:
  bool HasReport(UiPage) const override { return true; }
  bool BindReportList(UiPage, SOUI::SWindow&, const sessions::UiTaskPoster&) override { return true; }
  void ClearAllReports() override {}
  std::vector<uint64_t> SelectedRowIds(UiPage) const override { return ids; }
  report::ReportSelectionTotals CheckedTotals(UiPage) const override { return totals; }

  std::vector<uint64_t> ids;
  report::ReportSelectionTotals totals;
};

using testing::StandInHost;

using testing::At;

std::u16string Sizes(uint64_t freed, uint64_t failed) { return FormatCleanSizes(freed, failed); }

// Threads for a session that refuses every start.
sessions::SessionThreads RefusedThreads() {
  sessions::SessionThreads none;
  none.allow = [] { return false; };
  return none;
}

class CleanFlowTest : public ::testing::Test {
 protected:
  sarnovel::testing::FakeEnvironment env_;
  ProgressThrottle throttle_{env_};
  StandInHost host_;
  StandInBinder binder_;
  ProbeHooks hooks_{env_};
  PageSessions sessions_{hooks_};
  HostQuestions questions_;
  CleanFlow flow_{host_, host_, host_, sessions_, throttle_, questions_};
  std::vector<analytics::Event> events_;
  analytics::Tracker tracker_{analytics::TrackerConfig{"1.0", "test", "linux"},
                              [this](const analytics::Event& e) { events_.push_back(e); },
                              [] { return uint64_t{1000}; }, [](const std::string& prefix) { return prefix + "_id"; }};

  void SetUp() override {
    host_.report_binder = &binder_;
    host_.analytics = &tracker_;
  }
  // The error code of the last failed clean's event ("clean_fail", "threat_action_fail"); empty
  // when none.
  std::string FailCode() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->name == "clean_fail" || it->name == "threat_action_fail") return it->properties.at("error_code");
    }
    return {};
  }
};

TEST_F(CleanFlowTest, TheStartIsRefusedWithItsTextAndNoPageChange) {
  host_.page = At(UiPage::Junk, S::Report);
  EXPECT_FALSE(flow_.CleanSelected());
  EXPECT_EQ(host_.status, u"会话未就绪，无法清理。");

  sessions_.Adopt(
      std::make_unique<sessions::NativeSessionSet>([](sessions::UiTask) { return false; }, [] { return false; }),
      nullptr);
  host_.action_pending = true;
  host_.status.clear();
  EXPECT_FALSE(flow_.CleanSelected()) << "a virus row's delete waits for its answer";
  EXPECT_EQ(host_.status, u"");
  host_.action_pending = false;

  EXPECT_FALSE(flow_.CleanSelected());
  EXPECT_EQ(host_.status, u"请先勾选要清理的项目。");
  EXPECT_EQ(host_.notice, u"请先勾选要清理的项目。");

  binder_.ids = {3};
  host_.page = At(UiPage::Junk, S::FoundNothing);
  EXPECT_FALSE(flow_.StartClean(std::nullopt));
  EXPECT_EQ(host_.status, u"当前状态无法开始清理。");
  EXPECT_FALSE(flow_.StartClean(uint64_t{1})) << "one row is a virus row only";
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(host_.epoch, 5u);
}

// The session gets no thread for the clean: the page goes back to its Report under an epoch
// moved on twice, so nothing the refused start might deliver is current.
TEST_F(CleanFlowTest, ASessionThatRefusesTheStartRestoresThePageUnderANewEpoch) {
  sessions_.Adopt(std::make_unique<sessions::NativeSessionSet>([](sessions::UiTask) { return false; },
                                                               [] { return false; }, RefusedThreads()),
                  nullptr);
  host_.page = At(UiPage::Large, S::Report);
  binder_.ids = {0, 4};
  binder_.totals = {2, 7000};
  EXPECT_FALSE(flow_.StartClean(std::nullopt));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"commit Cleaning", "commit Report"}));
  EXPECT_EQ(host_.status, u"清理会话未能启动。");
  EXPECT_EQ(host_.epoch, 7u);
  EXPECT_EQ(flow_.totals(UiPage::Large).selected_bytes, 7000u);
}

// Every ending from Cleaning, on a file page and on the virus page (a clean of checked rows).
TEST_F(CleanFlowTest, EachEndingLeavesItsPageStatusAndNotice) {
  constexpr uint64_t kSelected = 0;  // no start: nothing was selected, nothing remains
  const std::u16string partly = Sizes(600, kSelected);
  const struct {
    const char* name;
    UiPage page;
    int state;  // SN_STATE_* of a file clean, NativeVirusCleanState of a virus clean
    uint64_t failed;
    bool rebuild_succeeds;
    std::vector<std::string> calls;
    std::u16string status, notice;
    int probes;
    const char* fail_code;  // the error code of the clean's failure event; empty: none
  } cases[] = {
      {"all cleaned", UiPage::Junk, SN_STATE_COMPLETED, 0, true, {"event CleanComplete"}, u"清理完成。", u"", 0, ""},
      {"some failed",
       UiPage::Large,
       SN_STATE_COMPLETED,
       2,
       true,
       {"rebuild", "event Report"},
       partly,
       u"clean: " + partly,
       1,
       "partial_failure"},
      {"failed, no report",
       UiPage::Duplicate,
       SN_STATE_FAILED,
       1,
       false,
       {"rebuild", "clear report", "commit Start"},
       partly,
       u"",
       1,
       "failure"},
      {"cancelled",
       UiPage::Junk,
       SN_STATE_CANCELLED,
       0,
       true,
       {"rebuild", "event Report"},
       u"清理已取消。",
       u"清理已取消。",
       1,
       ""},
      {"cancelled, no report",
       UiPage::Junk,
       SN_STATE_CANCELLED,
       0,
       false,
       {"rebuild", "clear report", "commit Start"},
       u"清理已取消。",
       u"",
       1,
       ""},
      {"threats removed",
       UiPage::Virus,
       int(virus::NativeVirusCleanState::Completed),
       0,
       true,
       {"event CleanComplete"},
       u"",
       u"",
       0,
       ""},
      {"threat clean cancelled",
       UiPage::Virus,
       int(virus::NativeVirusCleanState::Cancelled),
       0,
       true,
       {"rebuild", "event Report"},
       u"威胁清理已取消。",
       u"威胁清理已取消。",
       0,
       "user_cancel"},
      {"threats left",
       UiPage::Virus,
       int(virus::NativeVirusCleanState::CompletedWithFailures),
       1,
       true,
       {"rebuild", "event Report"},
       partly,
       u"clean: " + partly,
       1,
       "virus_action_failed"},
      {"threats left, no report",
       UiPage::Virus,
       int(virus::NativeVirusCleanState::CompletedWithFailures),
       1,
       false,
       {"rebuild", "clear report", "commit Start"},
       partly,
       u"",
       0,
       "virus_action_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.page = At(c.page, S::Cleaning);
    host_.calls.clear();
    host_.status.clear();
    host_.notice.clear();
    host_.probes = 0;
    host_.rebuild_succeeds = c.rebuild_succeeds;
    const NativeUiOperationIdentity identity{c.page, host_.epoch};
    events_.clear();
    ASSERT_TRUE(tracker_.TrackScanStart(identity.epoch, int(c.page), "test"));
    tracker_.TrackScanComplete(identity.epoch, 0);
    ASSERT_TRUE(tracker_.TrackActionStart(identity.epoch, int(c.page), 3, 600, "clean", "unknown"));
    if (c.page == UiPage::Virus) {
      virus::NativeVirusCleanUpdate update;
      update.state = virus::NativeVirusCleanState(c.state);
      update.removed = 3;
      update.failed = c.failed;
      update.removedBytes = 600;
      flow_.OnCleanUpdate(identity, VirusCleanUpdate(update));
    } else {
      sessions::NativeCleanUpdate update;
      update.state = uint32_t(c.state);
      update.cleaned = 3;
      update.failed = c.failed;
      update.bytes_freed = 600;
      update.result = c.state == SN_STATE_FAILED ? SN_FAILURE : SN_OK;
      flow_.OnCleanUpdate(identity, FileCleanUpdate(update));
    }
    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(platform::Utf16ToUtf8Lossless(host_.status), platform::Utf16ToUtf8Lossless(c.status));
    EXPECT_EQ(platform::Utf16ToUtf8Lossless(host_.notice), platform::Utf16ToUtf8Lossless(c.notice));
    EXPECT_EQ(host_.probes, c.probes);
    EXPECT_EQ(FailCode(), c.fail_code);
    EXPECT_EQ(flow_.totals(c.page).cleaned, 3u);
    EXPECT_EQ(flow_.totals(c.page).freed_bytes, 600u);
  }
}

// A failed file clean keeps its own texts and adds a box that names the limit, with a clean's own
// remedy, when fewer than 256 descriptors were free as it started (7 of 1,024, all free again at
// the failure); not when all were free then (7 left at the failure), nor for a clean that ended.
// Each run in a child whose limit is 1,024; the start is one the session refuses, after which the
// ending is delivered as the session would.
TEST_F(CleanFlowTest, AFailedCleanNamesTheLimitByTheDescriptorsFreeAtItsStart) {
  const std::string sizes = platform::Utf16ToUtf8Lossless(Sizes(600, 0));
  const std::string limit = "\n打开文件数的上限为 1024，清理开始时只有 7 个可用，可能过少。请在下次清理前提高该上限。";
  const struct {
    bool few_at_start;
    int state;
    bool rebuild_succeeds;
    std::string seen;  // status | the report's notice | each box
  } cases[] = {
      {true, SN_STATE_FAILED, true, sizes + " | clean: " + sizes + " | 提示: " + sizes + limit},
      {true, SN_STATE_FAILED, false, sizes + " |  | 提示: " + sizes + limit},
      {true, SN_STATE_COMPLETED, true, sizes + " | clean: " + sizes},
      {false, SN_STATE_FAILED, true, sizes + " | clean: " + sizes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.few_at_start ? "few" : "all") + " free, state " + std::to_string(c.state));
    const std::string report = platform::testing::ReportUnderOpenFileLimit(1024, -1, [&] {
      platform::HeadlessDesktop desktop;
      sessions_.Adopt(std::make_unique<sessions::NativeSessionSet>([](sessions::UiTask) { return false; },
                                                                   [] { return false; }, RefusedThreads()),
                      nullptr);
      host_.page = At(UiPage::Duplicate, S::Report);
      binder_.ids = {0};
      binder_.totals = {1, 600};
      std::vector<int> taken;
      if (c.few_at_start) taken = platform::testing::TakeDescriptorsLeaving(7);
      flow_.StartClean(std::nullopt);
      if (c.few_at_start) {
        for (const int fd : taken) ::close(fd);
      } else {
        taken = platform::testing::TakeDescriptorsLeaving(7);
      }
      host_.page = At(UiPage::Duplicate, S::Cleaning);
      host_.rebuild_succeeds = c.rebuild_succeeds;
      host_.status.clear();
      sessions::NativeCleanUpdate update;
      update.state = uint32_t(c.state);
      update.cleaned = 1;
      update.failed = 1;
      update.bytes_freed = 600;
      update.result = c.state == SN_STATE_FAILED ? SN_FAILURE : SN_OK;
      flow_.OnCleanUpdate({UiPage::Duplicate, host_.epoch}, FileCleanUpdate(update));
      if (!c.few_at_start) {
        for (const int fd : taken) ::close(fd);
      }
      std::string seen =
          platform::Utf16ToUtf8Lossless(host_.status) + " | " + platform::Utf16ToUtf8Lossless(host_.notice);
      for (const auto& box : desktop.MessageBoxes()) {
        seen += " | " + platform::Utf16ToUtf8Lossless(box.caption) + ": " + platform::Utf16ToUtf8Lossless(box.text);
        if (box.type != platform::MB_ICONWARNING) seen += " (not a warning)";
      }
      return seen;
    });
    EXPECT_EQ(report, c.seen);
  }
}

// A real duplicate scan and clean through the page's sessions: of the selected files, each left
// in place is told its own reason beside the clean's sizes, one line a reason; the last goes. The
// clean session works the reasons out before it delivers the clean's end.
TEST_F(CleanFlowTest, ADuplicateLeftInPlaceIsToldItsOwnReason) {
  const bool root = ::geteuid() == 0;
  platform::testing::TempTree tree;
  // Its only kept copy in a folder open to all.
  const std::string exposed = tree.Write("data/docs/exposed", std::string(5000, 'e'));
  tree.Write("data/open/exposed", std::string(5000, 'e'));
  // Grown by 23 bytes between the scan and the clean, beside a kept copy in that same folder.
  const std::string changed = tree.Write("data/docs/changed", std::string(6000, 'c'));
  tree.Write("data/open/changed", std::string(6000, 'c'));
  // Another account's copy in a folder open to all, ticked; the user's own 0644 copy in a 0755
  // folder kept.
  const std::string theirs = root ? tree.Write("data/shared/theirs", std::string(4000, 'o')) : std::string();
  if (root) {
    tree.Write("data/mine/own", std::string(4000, 'o'));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(tree.Path("data/shared").c_str(), 0777), 0);
  }
  const std::string removed = tree.Write("data/docs/removed", std::string(7000, 'r'));
  tree.Write("data/closed/removed", std::string(7000, 'r'));
  ASSERT_EQ(::chmod(tree.Path("data/open").c_str(), 0777), 0);
  std::mutex mutex;
  std::vector<sessions::UiTask> posted;
  sessions_.Adopt(std::make_unique<sessions::NativeSessionSet>(
                      [&](sessions::UiTask task) {
                        std::lock_guard lock(mutex);
                        posted.push_back(std::move(task));
                        return true;
                      },
                      [] { return false; }),
                  nullptr);
  const auto run_posted = [&] {
    std::vector<sessions::UiTask> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(posted);
    }
    for (auto& task : tasks) task();
  };
  ASSERT_TRUE(
      sessions_.StartScan({UiPage::Duplicate, host_.epoch}, {tree.Path16("data")}, [](const PageScanUpdate&) {}));
  sessions::GetScanSession(*sessions_.set(), 2)->Join();
  run_posted();
  const auto rows = sessions_.ReadReportRows(UiPage::Duplicate);
  ASSERT_TRUE(rows);
  for (const sessions::NativeReportRow& row : *rows) {
    const std::string path = platform::Utf16ToUtf8Lossless(row.texts.path());
    if (path == exposed || path == changed || path == removed || (root && path == theirs)) {
      binder_.ids.push_back(row.row_id);
    }
  }
  ASSERT_EQ(binder_.ids.size(), root ? 4u : 3u);
  binder_.totals = {binder_.ids.size(), root ? 22000u : 18000u};
  {
    FILE* grown = std::fopen(changed.c_str(), "ab");
    ASSERT_NE(grown, nullptr);
    std::fputs("23 bytes appended later", grown);
    std::fclose(grown);
  }

  platform::HeadlessDesktop desktop;
  host_.page = At(UiPage::Duplicate, S::Report);
  ASSERT_TRUE(flow_.StartClean(std::nullopt));
  sessions::GetCleanSession(*sessions_.set(), 2)->Join();
  EXPECT_TRUE(platform::testing::Exists(exposed));
  EXPECT_TRUE(platform::testing::Exists(changed));
  EXPECT_TRUE(!root || platform::testing::Exists(theirs));
  EXPECT_FALSE(platform::testing::Exists(removed));
  // The reasons came with the clean's end: the UI thread asks no file, gone by now.
  platform::testing::RemoveTree(tree.Path("data"));
  run_posted();
  ASSERT_EQ(desktop.MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::Utf16ToUtf8Lossless(desktop.MessageBoxes()[0].text),
            platform::Utf16ToUtf8Lossless(Sizes(7000, root ? 15000 : 11000)) +
                "\n重复文件未删除：1 个。这些文件在扫描后已更改。" +
                (root ? "\n重复文件未删除：1 个。要保留的副本属于该文件所有者以外的帐户。" : "") +
                "\n重复文件未删除：1 个。要保留的副本可被其他帐户删除或更改。");
  EXPECT_EQ(desktop.MessageBoxes()[0].type, platform::MB_ICONWARNING);
  if (!root) GTEST_SKIP() << "not root: another account's copy was not set up";
}

// A duplicate clean that left files ends with the sizes in the report's notice line; a box
// joins it only when a copy was kept for another account's sake, and then it tells the files
// that changed since the scan too.
TEST_F(CleanFlowTest, OnlyACopyKeptForAnotherAccountAddsABoxToTheNoticeLine) {
  const std::string sizes = platform::Utf16ToUtf8Lossless(Sizes(600, 0));
  const std::string changed = "\n重复文件未删除：2 个。这些文件在扫描后已更改。";
  const std::string other_owner = "\n重复文件未删除：1 个。要保留的副本属于该文件所有者以外的帐户。";
  const std::string exposed = "\n重复文件未删除：3 个。要保留的副本可被其他帐户删除或更改。";
  const struct {
    const char* name;
    sessions::DuplicatesLeft left;
    std::vector<std::string> boxes;
  } cases[] = {
      {"changed since the scan only", {2, 0, 0}, {}},
      {"another owner's copy kept", {0, 1, 0}, {sizes + other_owner}},
      {"an exposed copy kept, and changed files", {2, 0, 3}, {sizes + changed + exposed}},
      {"every reason", {2, 1, 3}, {sizes + changed + other_owner + exposed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::HeadlessDesktop desktop;
    host_.page = At(UiPage::Duplicate, S::Cleaning);
    host_.notice.clear();
    sessions::NativeCleanUpdate update;
    update.state = SN_STATE_COMPLETED;
    update.cleaned = 3;
    update.failed = c.left.changed + c.left.other_owner + c.left.exposed;
    update.bytes_freed = 600;
    PageCleanUpdate ending = FileCleanUpdate(update);
    ending.duplicates_left = c.left;
    flow_.OnCleanUpdate({UiPage::Duplicate, host_.epoch}, ending);
    EXPECT_EQ(platform::Utf16ToUtf8Lossless(host_.status), sizes);
    EXPECT_EQ(platform::Utf16ToUtf8Lossless(host_.notice), "clean: " + sizes);
    std::vector<std::string> boxes;
    for (const auto& box : desktop.MessageBoxes()) boxes.push_back(platform::Utf16ToUtf8Lossless(box.text));
    EXPECT_EQ(boxes, c.boxes);
  }
}

TEST_F(CleanFlowTest, AStaleUpdateOrOneOutsideCleaningChangesNothing) {
  sessions::NativeCleanUpdate done;
  done.state = SN_STATE_COMPLETED;
  done.bytes_freed = 10;
  host_.page = At(UiPage::Junk, S::Cleaning);
  flow_.OnCleanUpdate({UiPage::Junk, host_.epoch - 1}, FileCleanUpdate(done));
  flow_.OnCleanUpdate({UiPage::Large, host_.epoch}, FileCleanUpdate(done));
  host_.page = At(UiPage::Junk, S::Report);
  flow_.OnCleanUpdate({UiPage::Junk, host_.epoch}, FileCleanUpdate(done));
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(flow_.totals(UiPage::Junk).freed_bytes, 0u);
}

TEST(ProgressThrottle, ShowsAtMostEveryHundredMillisecondsAndTheFirstAfterAReset) {
  sarnovel::testing::FakeEnvironment env;
  ProgressThrottle throttle(env);
  EXPECT_FALSE(throttle.Throttled());
  env.Advance(std::chrono::milliseconds(99));
  EXPECT_TRUE(throttle.Throttled());
  env.Advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(throttle.Throttled());
  throttle.Reset();
  EXPECT_FALSE(throttle.Throttled());
  EXPECT_TRUE(throttle.Throttled());
}

}  // namespace
}  // namespace sarnovel::content
