// The scan and clean flows of the file modules on the real engine and sessions, over temporary
// trees, in the fixture host.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/content/scan_request.h"
#include "app/content/testing/host_fixture.h"
#include "app/content/testing/page_states.h"
#include "app/online/analytics_tracker.h"
#include "app/sessions/report_sort.h"
#include "app/sessions/testing/session_test_support.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/text/utf.h"
#include "platform/win/headless_desktop.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using sessions::testing::ListFilesWithSizes;
using sessions::testing::U16;
using sessions::testing::U8;
using sessions::testing::WriteFileWithFolders;
using sessions::testing::WriteSparseFile;
using testing::HostTest;
using S = UiPageState;

using testing::At;

// Paths of the enabled checked items below `groups`.
void CheckedPaths(const std::vector<sessions::ReportGroup>& groups, std::set<std::string>& out) {
  for (const auto& group : groups) {
    for (const auto& item : group.items) {
      if (item.enabled && item.checked) out.insert(U8(item.path));
    }
    CheckedPaths(group.children, out);
  }
}

// Every item of the report by path: enabled or not.
void ItemStates(const std::vector<sessions::ReportGroup>& groups, std::map<std::string, bool>& out) {
  for (const auto& group : groups) {
    for (const auto& item : group.items) out[U8(item.path)] = item.enabled;
    ItemStates(group.children, out);
  }
}

class FlowTest : public HostTest {
 protected:
  void SetUp() override {
    // The row templates of the report lists come from the program's resources.
    program_res_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_res_->Init(brevalo_ui_bundle());
    app_->AddResProvider(program_res_.get(), nullptr);
    options_.make_tracker = [this] {
      return std::make_unique<analytics::Tracker>(
          analytics::TrackerConfig{"1.0", "test", "linux"}, [this](const analytics::Event& e) { events_.push_back(e); },
          [] { return uint64_t{1000}; }, [](const std::string& prefix) { return prefix + "_id"; });
    };
    ResetHost();
  }
  void TearDown() override {
    // The tracker's end of session writes into events_: the host goes first.
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
    for (const char* name : {"SARNOVEL_SCAN_ROOT", "SARNOVEL_SCAN_HOLD_MS", "SARNOVEL_USER_HOME",
                             "SARNOVEL_SYSTEM_ROOT", "SARNOVEL_JUNK_RULES_PATH"}) {
      ::unsetenv(name);
    }
  }
  // Starts a scan of the current page and waits for its Report (or another end state).
  bool ScanToEnd(UiPage page) {
    if (!impl().StartScan(UiPageEvent::StartScan, "test")) return false;
    return WaitFor(page, {S::Report, S::FoundNothing, S::Start});
  }
  bool HasEvent(const std::string& name, const std::string& key = {}, const std::string& value = {}) {
    return std::any_of(events_.begin(), events_.end(), [&](const analytics::Event& e) {
      if (e.name != name) return false;
      if (key.empty()) return true;
      auto it = e.properties.find(key);
      return it != e.properties.end() && it->second == value;
    });
  }
  std::u16string Text(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    return w ? w->GetWindowText() : u"<missing>";
  }
  ReportViews& Views() { return *static_cast<ReportViews*>(impl().report_pages().binder()); }

  std::vector<analytics::Event> events_;
};

TEST(FlowTexts, ByteSizesAndCleanSizes) {
  const struct {
    uint64_t bytes;
    const char16_t* text;
  } cases[] = {{0, u"0 B"},
               {1023, u"1023 B"},
               {1024, u"1 KB"},
               {1536, u"1 KB"},
               {1048575, u"1023 KB"},
               {1048576, u"1.0 MB"},
               {1572864, u"1.5 MB"},
               {1073741823, u"1024.0 MB"},
               {1073741824, u"1.00 GB"},
               {5368709120 + 536870912, u"5.50 GB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(FormatCleanSizes(1536, 1572864), u"清理大小 1 KB    失败大小 1.5 MB");
  EXPECT_EQ(FormatTranslated(u"清理中：%d/%d", {u"3", u"7"}), u"清理中：3/7");
}

// Each override alone, with and without the probe. The home, the system root, the scan root and
// the rules file decide what is scanned, protected and removed, so they act only under the probe;
// an empty value counts as unset. A test's home turns protection off.
TEST(FlowRequest, EachOverrideAloneWithAndWithoutTheProbe) {
  testing::TestProgramFolder program;
  const std::u16string home = U16(program.home());
  const std::u16string rules = U16(program.root() + "/package/junkfileconfig.xml");
  const std::vector<std::u16string> folders = {u"/data/a", u"/data/b"};
  struct Row {
    const char* name;
    const char* value;
    bool probe;
    bool protect;
    std::u16string user_home, system_root;
    std::vector<std::u16string> roots;
    std::u16string rules_path;
  };
  const Row rows[] = {
      {"nothing", nullptr, false, true, home, u"/", folders, rules},
      {"nothing, probe on", nullptr, true, true, home, u"/", folders, rules},
      {"SARNOVEL_USER_HOME", "/fixture/home", false, true, home, u"/", folders, rules},
      {"SARNOVEL_USER_HOME", "/fixture/home", true, false, u"/fixture/home", u"/", folders, rules},
      {"SARNOVEL_USER_HOME", "", true, true, home, u"/", folders, rules},
      {"SARNOVEL_SYSTEM_ROOT", "/fixture/root", false, true, home, u"/", folders, rules},
      {"SARNOVEL_SYSTEM_ROOT", "/fixture/root", true, true, home, u"/fixture/root", folders, rules},
      {"SARNOVEL_JUNK_RULES_PATH", "/fixture/rules.xml", false, true, home, u"/", folders, rules},
      {"SARNOVEL_JUNK_RULES_PATH", "/fixture/rules.xml", true, true, home, u"/", folders, u"/fixture/rules.xml"},
      {"SARNOVEL_SCAN_ROOT", "/fixture/scan", false, true, home, u"/", folders, rules},
      {"SARNOVEL_SCAN_ROOT", "/fixture/scan", true, true, home, u"/", {u"/fixture/scan"}, rules},
      {"SARNOVEL_SCAN_ROOT", "", true, true, home, u"/", folders, rules},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + "=" + (row.value ? row.value : "<unset>") + (row.probe ? " probe" : ""));
    sarnovel::testing::FakeEnvironment env;
    if (row.value) env.Set(row.name, row.value);
    if (row.probe) env.Set("SARNOVEL_UI_PROBE", "1");
    const ProbeHooks hooks(env);
    const sessions::NativeScanRequest r = BuildNativeScanRequest(hooks, UiPage::Large, folders);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.protect, row.protect);
    EXPECT_EQ(r.user_home, row.user_home);
    EXPECT_EQ(r.system_root, row.system_root);
    EXPECT_EQ(r.roots, row.roots);
    EXPECT_EQ(r.rules_path, row.rules_path);
  }
  // No folder and no scan root: nothing to scan.
  sarnovel::testing::FakeEnvironment env;
  const sessions::NativeScanRequest r = BuildNativeScanRequest(ProbeHooks(env), UiPage::Junk, {});
  EXPECT_EQ(r.mode, 0u);
  EXPECT_TRUE(r.roots.empty());
}

TEST(FlowSelection, CheckedRowIdsSkipIdZeroUncheckedAndDisabledRows) {
  auto item = [](uint64_t id, bool checked, bool enabled) {
    sessions::ReportItem i;
    i.id = id;
    i.checked = checked;
    i.enabled = enabled;
    return i;
  };
  const std::vector<sessions::ReportItem> list = {item(5, true, true), item(0, true, true), item(3, false, true),
                                                  item(9, true, false), item(2, true, true)};
  EXPECT_EQ(CheckedRowIdsOf(list), (std::vector<uint64_t>{4, 1}));

  sessions::ReportGroup inner;
  inner.items = {item(7, true, true)};
  sessions::ReportGroup outer;
  outer.items = {item(0, true, true), item(11, true, true)};
  outer.children = {inner};
  sessions::ReportGroup second;
  second.items = {item(4, true, true)};
  EXPECT_EQ(CheckedRowIdsOf(std::vector<sessions::ReportGroup>{outer, second}), (std::vector<uint64_t>{10, 6, 3}));
}

TEST_F(FlowTest, EveryStartGuardRefusesWithItsTextAndNoStateChange) {
  ASSERT_TRUE(AttachAndEnablePages());
  const UiPageStateMachine before = impl().page_state();
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(impl().status_text(), u"会话未就绪，无法开始扫描。");
  EXPECT_FALSE(impl().CleanSelected());
  EXPECT_EQ(impl().status_text(), u"会话未就绪，无法清理。");
  ASSERT_TRUE(host_->EnableSessions());

  {
    const ReportBuilder::Claim building = impl().report_builder().TryClaim();
    EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
    EXPECT_EQ(impl().status_text(), u"正在准备上一次扫描结果，请稍候再试。");
  }

  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().ClearScanFolderList();
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(impl().status_text(), u"请至少添加一个要扫描的文件夹。");

  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", program_.home().c_str());
  EXPECT_FALSE(impl().StartScan(UiPageEvent::Rescan, "test"));  // Rescan is not an event of Start
  EXPECT_EQ(impl().status_text(), u"当前状态无法开始扫描。");
  EXPECT_EQ(impl().page_state(), At(UiPage::Large, S::Start));
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch);
  EXPECT_NE(before, impl().page_state());
}

// The session refuses a request without a home: the previous page comes back under a new
// epoch, so nothing the refused start might deliver is current.
TEST_F(FlowTest, ARefusedSessionStartRestoresThePreviousPageWithANewEpoch) {
  ASSERT_TRUE(Enable());
  platform::FolderInputs inputs;
  inputs.program_folder = program_.root();
  const platform::testing::ScopedFolders no_home(inputs);
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(impl().status_text(), u"原生扫描会话未能启动。");
  EXPECT_EQ(impl().page_state(), At(UiPage::Junk, S::Start));
  EXPECT_EQ(PageName(), u"page_junk");
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch + 2);
}

// The junk fixture's own rules: two categories, three rule folders.
constexpr char kJunkRules[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Root>
  <Category DisplayName="Page_JunkFiles_Report_Category_SystemCaches">
    <Folder Path="{UserHome}/.cache/thumbnails" DisplayName="Page_JunkFiles_Report_Cache"/>
    <Folder Path="{UserHome}/.cache/pip" DisplayName="Page_JunkFiles_Report_ApplicationCache"/>
  </Category>
  <Category DisplayName="Page_JunkFiles_Report_Category_Downloads">
    <Folder Path="{UserHome}/Downloads" DisplayName="Page_JunkFiles_Report_Category_Downloads"/>
  </Category>
</Root>
)";

// The report's groups as "[<items> <children>...]": the tree without its names.
std::string Shape(const std::vector<sessions::ReportGroup>& groups) {
  std::string out;
  for (const auto& group : groups) {
    out += "[" + std::to_string(group.items.size());
    for (const char c : Shape(group.children)) out += c;
    out += "]";
  }
  return out;
}

class JunkFlowTest : public FlowTest {
 protected:
  // Each category holds its rule folders, each folder the junk files found below it: two
  // thumbnails (the link beside them is never offered), two pip files, one download; the letter
  // in Documents is in no rule's folder.
  static constexpr const char* kJunkShape = "[0[2][2]][0[1]]";
  static constexpr uint64_t kJunkReportRows = 2 + 3 + 5;

  void SetUp() override {
    FlowTest::SetUp();
    WriteFileWithFolders(program_.root() + "/package/junkfileconfig.xml", kJunkRules);
    const std::string& home = program_.home();
    WriteFileWithFolders(home + "/.cache/thumbnails/normal/a.png", std::string(3000, 'a'));
    WriteFileWithFolders(home + "/.cache/thumbnails/large/b.png", std::string(5000, 'b'));
    WriteFileWithFolders(home + "/.cache/pip/http/c/d/e", std::string(7000, 'c'));
    WriteFileWithFolders(home + "/.cache/pip/wheels/locked.whl", std::string(11000, 'r'));
    ::chmod((home + "/.cache/pip/wheels/locked.whl").c_str(), 0444);
    WriteFileWithFolders(home + "/Downloads/setup.deb", std::string(13000, 'd'));
    WriteFileWithFolders(home + "/Documents/letter.odt", std::string(17000, 'l'));
    canary_ = fs::path(home).parent_path().string() + "/canary.txt";
    WriteFileWithFolders(canary_, "canary");
    fs::create_symlink(canary_, home + "/.cache/thumbnails/normal/link.png");
  }
  std::string canary_;
};

TEST_F(JunkFlowTest, ScanReportAndACleanThatLeavesTheReadOnlyFileRebuildsTheReport) {
  ASSERT_TRUE(Enable());
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(StateOf(UiPage::Junk), S::Scanning);
  EXPECT_EQ(PageName(), u"state_scanning_junk");
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch + 1);
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Report, S::FoundNothing, S::Start}));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
  EXPECT_EQ(impl().status_text(), u"扫描完成。");
  EXPECT_TRUE(HasEvent("scan_complete"));
  report::JunkReportAdapter* junk = Views().junk();
  ASSERT_NE(junk, nullptr);
  EXPECT_EQ(Shape(junk->model().groups()), kJunkShape);
  EXPECT_EQ(impl().report_pages().row_count(), kJunkReportRows);
  std::map<std::string, bool> items;
  ItemStates(junk->model().groups(), items);
  const std::string& home = program_.home();
  EXPECT_EQ(items.count(home + "/Documents/letter.odt"), 0u);
  EXPECT_EQ(items.count(home + "/.cache/thumbnails/normal/link.png"), 0u);  // links are never offered
  ASSERT_EQ(items.count(home + "/.cache/pip/wheels/locked.whl"), 1u);

  std::set<std::string> checked;
  CheckedPaths(junk->model().groups(), checked);
  ASSERT_TRUE(checked.count(home + "/.cache/pip/wheels/locked.whl"));
  const std::vector<std::string> before = ListFilesWithSizes(fs::path(home).parent_path().string());
  const uint64_t locked_size = 11000;

  ASSERT_TRUE(impl().CleanSelected());
  EXPECT_EQ(StateOf(UiPage::Junk), S::Cleaning);
  EXPECT_EQ(PageName(), u"state_cleaning");
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Report, S::CleanComplete, S::Start}));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);

  const auto& totals = impl().clean_flow().totals(UiPage::Junk);
  EXPECT_EQ(totals.remaining_bytes, locked_size);
  const std::u16string sizes = FormatCleanSizes(totals.freed_bytes, totals.remaining_bytes);
  EXPECT_EQ(impl().status_text(), sizes);
  EXPECT_EQ(Text(u"report_notice"), sizes);

  // Exactly the checked files went, except the read-only one; the canary is intact.
  std::vector<std::string> expected;
  for (const std::string& line : before) {
    const std::string path = fs::path(home).parent_path().string() + "/" + line.substr(0, line.rfind(' '));
    if (checked.count(path) && path != home + "/.cache/pip/wheels/locked.whl") continue;
    expected.push_back(line);
  }
  EXPECT_EQ(ListFilesWithSizes(fs::path(home).parent_path().string()), expected);
  EXPECT_LT(expected.size(), before.size());
  EXPECT_TRUE(fs::exists(canary_));

  // The rebuilt report: removed files are disabled, the read-only one is still offered.
  std::map<std::string, bool> after;
  ItemStates(Views().junk()->model().groups(), after);
  for (const std::string& path : checked) {
    ASSERT_EQ(after.count(path), 1u) << path;
    EXPECT_EQ(after[path], path == home + "/.cache/pip/wheels/locked.whl") << path;
  }
  EXPECT_EQ(Shape(Views().junk()->model().groups()), kJunkShape);
  EXPECT_EQ(impl().report_pages().row_count(), kJunkReportRows);
}

TEST_F(JunkFlowTest, ACleanWithNothingCheckedAsksForASelectionAndStaysInReport) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(ScanToEnd(UiPage::Junk));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
  Views().junk()->SetAllChecked(false);
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  EXPECT_FALSE(impl().CleanSelected());
  EXPECT_EQ(impl().status_text(), u"请先勾选要清理的项目。");
  EXPECT_EQ(Text(u"report_notice"), u"请先勾选要清理的项目。");
  EXPECT_EQ(StateOf(UiPage::Junk), S::Report);
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch);
}

// The clean button while a native session still runs (here a held scan of another module)
// refuses and leaves the page and the running session alone.
TEST_F(JunkFlowTest, TheCleanButtonWhileASessionRunsRefusesAndDisturbsNothing) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(ScanToEnd(UiPage::Junk));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  sessions::NativeScanSession* large = sessions::GetScanSession(*impl().session_set(), 1);
  sessions::testing::Recorder<sessions::NativeScanUpdate> updates;
  ASSERT_TRUE(large->StartProductScan(sessions::testing::RootScanRequest(1, program_.home(), program_.home()),
                                      updates.Callback()));
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  EXPECT_FALSE(impl().CleanSelected());
  EXPECT_EQ(impl().status_text(), u"当前操作仍在结束，请稍候再试。");
  EXPECT_EQ(StateOf(UiPage::Junk), S::Report);
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch);
  EXPECT_TRUE(large->IsRunning());
  large->Cancel();
  large->Join();
}

// A clean that reports itself cancelled rebuilds the report from the engine's rows and goes
// back to Report with the cancel text as status and notice.
TEST_F(JunkFlowTest, ACancelledCleanReturnsToTheRebuiltReport) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(ScanToEnd(UiPage::Junk));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
  ASSERT_EQ(impl().report_pages().row_count(), kJunkReportRows);
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Cleaning)));
  sessions::NativeCleanUpdate update;
  update.state = SN_STATE_CANCELLED;
  impl().OnNativeCleanUpdate(impl().CurrentIdentity(), update);
  EXPECT_EQ(StateOf(UiPage::Junk), S::Report);
  EXPECT_EQ(impl().status_text(), u"清理已取消。");
  EXPECT_EQ(Text(u"report_notice"), u"清理已取消。");
  EXPECT_EQ(impl().report_pages().row_count(), kJunkReportRows);
}

// The report a rebuild replaced, and the rebuild's records, are freed on the report builder's
// thread, which every later start joins; while a report is being built they are freed on the
// UI thread, so no second builder is started beside it.
TEST_F(JunkFlowTest, ARebuildFreesTheReplacedReportOffTheUiThread) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(ScanToEnd(UiPage::Junk));
  ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
  ASSERT_EQ(impl().report_pages().row_count(), kJunkReportRows);
  const auto rebuild = [&] {
    ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Cleaning)));
    sessions::NativeCleanUpdate update;
    update.state = SN_STATE_CANCELLED;
    impl().OnNativeCleanUpdate(impl().CurrentIdentity(), update);
    ASSERT_EQ(StateOf(UiPage::Junk), S::Report);
    EXPECT_EQ(Shape(Views().junk()->model().groups()), kJunkShape);
    EXPECT_EQ(impl().report_pages().row_count(), kJunkReportRows);
  };

  rebuild();
  ASSERT_TRUE(impl().report_builder().has_thread());
  EXPECT_NE(impl().report_builder().thread_id(), std::this_thread::get_id());
  // A second rebuild waits for the first release and starts its own.
  rebuild();
  EXPECT_TRUE(impl().report_builder().has_thread());

  impl().report_builder().Join();
  {
    const ReportBuilder::Claim building = impl().report_builder().TryClaim();
    rebuild();
    EXPECT_FALSE(impl().report_builder().has_thread());
  }

  // A scan started while a release runs reaches its report again.
  rebuild();
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Start)));
  ASSERT_TRUE(ScanToEnd(UiPage::Junk));
  EXPECT_EQ(StateOf(UiPage::Junk), S::Report);
  EXPECT_EQ(impl().report_pages().row_count(), kJunkReportRows);
}

TEST_F(JunkFlowTest, AHeldScanCancelledReturnsToStartWithTheEpochUpByTwo) {
  ASSERT_TRUE(Enable());
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_TRUE(impl().CancelScan());
  EXPECT_FALSE(impl().CancelScan());  // already pending
  EXPECT_EQ(impl().status_text(), u"正在停止扫描…");
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Start}));
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch + 2);
  EXPECT_EQ(PageName(), u"page_junk");
  EXPECT_TRUE(HasEvent("scan_cancel_result", "result", "cancelled"));
}

// A completion for a page the user left: dropped, counted as cancelled, no report built.
TEST_F(JunkFlowTest, AStaleCompletionIsDroppedAndCountedAsCancelled) {
  ASSERT_TRUE(Enable());
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "5000", 1);
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  const NativeUiOperationIdentity scan = impl().CurrentIdentity();
  UiPageStateMachine moved = impl().page_state();
  moved.current = UiPage::Large;
  ASSERT_TRUE(impl().CommitPageState(moved));
  sessions::NativeScanUpdate done;
  done.state = SN_STATE_COMPLETED;
  done.report_rows = 4;
  impl().OnNativeScanUpdate(scan, done);
  EXPECT_TRUE(HasEvent("scan_cancel_result", "result", "cancelled"));
  EXPECT_EQ(StateOf(UiPage::Junk), S::Scanning);
  EXPECT_FALSE(impl().report_builder().building());
  EXPECT_FALSE(impl().report_builder().has_thread());
  sessions::CancelAllSessions(*impl().session_set());
}

TEST_F(FlowTest, ASecondCompletionWhileAReportIsBuiltIsRecordedAsBuilderBusy) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
  const NativeUiOperationIdentity identity = impl().CurrentIdentity();
  impl().tracker()->TrackScanStart(identity.epoch, 0, "test");
  const ReportBuilder::Claim building = impl().report_builder().TryClaim();
  impl().scan_flow().FinishNativeScan(identity, true);
  EXPECT_TRUE(HasEvent("scan_fail", "error_code", "report_builder_busy"));
  EXPECT_EQ(StateOf(UiPage::Junk), S::Scanning);
}

// A completion with rows moves to GenerateReport at once; the builder reads the session's rows
// (none here) on its own thread and the page ends in FoundNothing.
TEST_F(FlowTest, ACompletionBuildsTheReportOffTheUiThreadAndNoRowsGiveFoundNothing) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
  sessions::NativeScanUpdate done;
  done.state = SN_STATE_COMPLETED;
  done.report_rows = 3;
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), done);
  EXPECT_EQ(StateOf(UiPage::Junk), S::GenerateReport);
  EXPECT_EQ(PageName(), u"state_generate_report");
  EXPECT_TRUE(impl().report_builder().building() || impl().report_builder().has_thread());
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::FoundNothing, S::Start, S::Report}));
  EXPECT_EQ(StateOf(UiPage::Junk), S::FoundNothing);
  EXPECT_EQ(impl().status_text(), u"未发现可清理项。");
}

TEST_F(FlowTest, ABuildWithoutRowsEndsInFoundNothingAndAThrowingBuildInStart) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::GenerateReport)));
  BuildResult empty;
  impl().ApplyBuildResult(impl().CurrentIdentity(), empty, impl().report_builder().TryClaim());
  EXPECT_FALSE(impl().report_builder().building());
  EXPECT_EQ(StateOf(UiPage::Junk), S::FoundNothing);
  EXPECT_EQ(impl().status_text(), u"未发现可清理项。");

  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::GenerateReport)));
  BuildResult thrown;
  thrown.module = UiPage::Large;
  thrown.build_exception = true;
  impl().ApplyBuildResult(impl().CurrentIdentity(), thrown, {});
  EXPECT_EQ(StateOf(UiPage::Large), S::Start);
  EXPECT_EQ(impl().status_text(), u"扫描失败，未生成报告。");

  // A result of an earlier operation changes nothing.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::GenerateReport)));
  NativeUiOperationIdentity old = impl().CurrentIdentity();
  old.epoch -= 1;
  impl().ApplyBuildResult(old, thrown, {});
  EXPECT_EQ(StateOf(UiPage::Large), S::GenerateReport);
}

TEST_F(FlowTest, ProgressIsShownAtMostEveryHundredMilliseconds) {
  ASSERT_TRUE(Enable());
  env_.Freeze();
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Scanning)));
  sessions::NativeScanUpdate update;
  update.state = SN_STATE_RUNNING;
  update.files_visited = 10;
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), update);
  EXPECT_EQ(impl().status_text(), u"扫描中：10 个文件");
  EXPECT_EQ(Text(u"scan_phase"), u"已扫描 10 个文件");
  env_.Advance(std::chrono::milliseconds(50));
  update.files_visited = 20;
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), update);
  EXPECT_EQ(impl().status_text(), u"扫描中：10 个文件");
  env_.Advance(std::chrono::milliseconds(60));
  update.files_visited = 30;
  update.phase = 1;
  update.report_bytes = 1572864;
  update.current_path = u"/data/x";
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), update);
  EXPECT_EQ(impl().status_text(), u"扫描中：30 个文件");
  EXPECT_EQ(Text(u"scan_phase"), u"计算中...");
  EXPECT_EQ(Text(u"scan_found_size"), u"已发现 1.5 MB");
  EXPECT_EQ(Text(u"scan_current_file"), u"/data/x");
  // However long it hashes, the phase says only that.
  env_.Advance(std::chrono::milliseconds(110));
  update.files_visited = 12345;
  update.current_path = u"/data/bidi_\u202etxt.exe";
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), update);
  EXPECT_EQ(impl().status_text(), u"扫描中：" + NumberText(12345) + u" 个文件");
  EXPECT_EQ(Text(u"scan_phase"), u"计算中...");
  EXPECT_EQ(Text(u"scan_current_file"), u"/data/bidi_\u2b1atxt.exe");  // in its stored order
}

TEST_F(FlowTest, CleanProgressWithNoTargetsShowsAnEmptyFill) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Cleaning)));
  window_->UpdateNow();
  impl().UpdateCleanProgress(0, 0, 0, u"");
  const SOUI::RECT track = kit::test::RectOf(*window_, u"clean_progress_track");
  const SOUI::RECT fill = kit::test::RectOf(*window_, u"clean_progress_fill");
  EXPECT_EQ(fill.left, track.left);
  EXPECT_EQ(fill.right, track.left);
  EXPECT_EQ(Text(u"clean_phase"), u"清理中：0/0");
  EXPECT_EQ(Text(u"clean_found_size"), u"0 B");
  impl().UpdateCleanProgress(3, 4, 2048, u"/x/y");
  const SOUI::RECT part = kit::test::RectOf(*window_, u"clean_progress_fill");
  EXPECT_EQ(part.right - part.left, (track.right - track.left) * 3 / 4);
  EXPECT_EQ(Text(u"clean_phase"), u"清理中：3/4");
  EXPECT_EQ(Text(u"clean_current_file"), u"/x/y");
  impl().UpdateCleanProgress(4, 4, 4096, u"/x/bidi_\u202etxt.exe");
  EXPECT_EQ(Text(u"clean_current_file"), u"/x/bidi_\u2b1atxt.exe");  // in its stored order
}

TEST_F(FlowTest, LargeFilesCheckedAndCleanedReachCleanComplete) {
  // The home named by the test setting is scanned whole, its dot folders too: a test's home is
  // not protected.
  const std::string home = program_.home();
  const std::string root = home + "/big";
  WriteSparseFile(root + "/a.iso", 300ull << 20);
  WriteSparseFile(root + "/b.iso", 200ull << 20);
  WriteFileWithFolders(root + "/small.txt", "x");
  WriteSparseFile(home + "/.local/share/app/store.db", 400ull << 20);
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_USER_HOME", home.c_str());
  env_.Set("SARNOVEL_SCAN_ROOT", home.c_str());
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(ScanToEnd(UiPage::Large));
  ASSERT_EQ(StateOf(UiPage::Large), S::Report);
  ASSERT_NE(Views().large(), nullptr);
  EXPECT_EQ(impl().report_pages().row_count(), 3u);
  Views().large()->SetAllChecked(true);
  ASSERT_TRUE(impl().CleanSelected());
  ASSERT_TRUE(WaitFor(UiPage::Large, {S::CleanComplete, S::Report, S::Start}));
  EXPECT_EQ(StateOf(UiPage::Large), S::CleanComplete);
  EXPECT_EQ(impl().status_text(), u"清理完成。");
  const auto& totals = impl().clean_flow().totals(UiPage::Large);
  EXPECT_EQ(totals.selected_bytes, 900ull << 20);
  EXPECT_EQ(totals.freed_bytes, 900ull << 20);
  EXPECT_EQ(totals.remaining_bytes, 0u);
  EXPECT_FALSE(fs::exists(root + "/a.iso"));
  EXPECT_TRUE(fs::exists(root + "/small.txt"));
  EXPECT_FALSE(fs::exists(home + "/.local/share/app/store.db"));
}

TEST_F(FlowTest, ListedFoldersThatHaveGoneOrArePseudoAreNamedAndLeftOutAndTheRestScanned) {
  // The default list: the home's Downloads, Documents and Music, as they exist when it is made.
  const std::string home = program_.home();
  WriteSparseFile(home + "/Downloads/kept.iso", 300ull << 20);
  WriteSparseFile(home + "/Documents/gone.iso", 300ull << 20);
  fs::create_directories(home + "/Music");
  ASSERT_TRUE(Enable());
  const std::vector<std::u16string> listed = impl().scan_flow().folders().Folders(UiPage::Large);
  ASSERT_EQ(listed.size(), 3u);
  std::vector<std::u16string> notices;
  impl().questions().show_refused_folders_notice = [&](const std::u16string& refused) { notices.push_back(refused); };

  // Since then Documents was removed and Music became a file: the gone one is named and left out
  // (it stays listed), and the scan runs over the rest.
  fs::remove_all(home + "/Documents");
  fs::remove_all(home + "/Music");
  WriteFileWithFolders(home + "/Music", "x");
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(ScanToEnd(UiPage::Large));
  const std::u16string gone = u"文件夹不存在，不扫描：" + platform::Utf8ToUtf16Lossless(home) + u"/Documents";
  EXPECT_EQ(notices, std::vector<std::u16string>{gone});
  EXPECT_EQ(StateOf(UiPage::Large), S::Report);
  EXPECT_EQ(impl().report_pages().row_count(), 1u);
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large), listed);

  // A pseudo file system is left out too, named in the same notice; it stays listed.
  notices.clear();
  platform::HeadlessDesktop desktop;
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  desktop.ScriptFolder(u"/proc");
  impl().AddScanFolder();
  ASSERT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 4u);
  ASSERT_TRUE(ScanToEnd(UiPage::Large));
  EXPECT_EQ(notices, std::vector<std::u16string>{gone + u"\n系统虚拟文件夹，不扫描：/proc"});
  EXPECT_EQ(StateOf(UiPage::Large), S::Report);
  EXPECT_EQ(impl().report_pages().row_count(), 1u);
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 4u);

  // Every real folder gone: what is left (Music, now a file) is the walk's, which finds nothing.
  notices.clear();
  fs::remove_all(home + "/Downloads");
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(ScanToEnd(UiPage::Large));
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(StateOf(UiPage::Large), S::FoundNothing);
  EXPECT_EQ(impl().status_text(), u"未发现可清理项。");

  // Only the pseudo file system listed: nothing is left to scan, and no scan starts. Without the
  // window's notice the host shows a message box of its own.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().ClearScanFolderList();
  desktop.ScriptFolder(u"/proc");
  impl().AddScanFolder();
  impl().questions().show_refused_folders_notice = nullptr;
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(StateOf(UiPage::Large), S::Start);
  const auto boxes = desktop.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"以下文件夹无法扫描，本次已跳过：\n系统虚拟文件夹，不扫描：/proc");
}

// /usr added to Large files: the window scans with the engine's protection on, so the scan would
// find nothing there; it is named and no scan starts. A link to it is judged by where it leads.
TEST_F(FlowTest, ASystemFolderAddedToLargeFilesIsNamedAndNotScanned) {
  ASSERT_TRUE(Enable());
  std::vector<std::u16string> notices;
  impl().questions().show_refused_folders_notice = [&](const std::u16string& refused) { notices.push_back(refused); };
  const std::string link = program_.home() + "/system";
  fs::create_symlink("/usr", link);
  platform::HeadlessDesktop desktop;
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  impl().ClearScanFolderList();
  for (const std::u16string& folder : {std::u16string(u"/usr"), platform::Utf8ToUtf16Lossless(link)}) {
    desktop.ScriptFolder(folder);
    impl().AddScanFolder();
  }
  EXPECT_FALSE(impl().StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(notices, std::vector<std::u16string>{u"受保护的文件夹，不扫描：/usr\n受保护的文件夹，不扫描：" +
                                                 platform::Utf8ToUtf16Lossless(link)});
  EXPECT_EQ(StateOf(UiPage::Large), S::Start);
  EXPECT_EQ(impl().scan_flow().folders().Folders(UiPage::Large).size(), 2u);
}

TEST_F(FlowTest, DuplicatesCheckedAllButOneAreCleanedToCleanComplete) {
  const std::string root = program_.home() + "/dups";
  const std::string q(64 * 1024, 'q');
  const std::string w = std::string(64 * 1024, 'w') + "tail";
  for (const char* name : {"/a/one.bin", "/b/one.bin", "/c/one.bin"}) WriteFileWithFolders(root + name, q);
  for (const char* name : {"/a/two.bin", "/c/two.bin"}) WriteFileWithFolders(root + name, w);
  WriteFileWithFolders(root + "/a/other.bin", std::string(64 * 1024, 'z'));
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Start)));
  ASSERT_TRUE(ScanToEnd(UiPage::Duplicate));
  ASSERT_EQ(StateOf(UiPage::Duplicate), S::Report);
  report::DuplicateReportAdapter* dups = Views().duplicates();
  ASSERT_NE(dups, nullptr);

  // The page binds the group tree and the selected group's member list.
  EXPECT_NE(impl().status_text(), u"报告列表绑定失败");
  auto* tree = dynamic_cast<SOUI::STreeView*>(Find(u"report_duplicate_tree"));
  auto* members = dynamic_cast<SOUI::SListView*>(Find(u"report_duplicate_members"));
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(tree->GetAdapter(), static_cast<SOUI::ITvAdapter*>(dups));
  EXPECT_EQ(members->GetAdapter(), static_cast<SOUI::ILvAdapter*>(dups->member_adapter()));
  // Two groups (the unique file is none), largest first; the first one is selected.
  ASSERT_EQ(dups->top_items().size(), 2u);
  EXPECT_EQ(dups->group_set().groups()[0].items.size(), 3u);
  EXPECT_EQ(dups->group_set().groups()[1].items.size(), 2u);
  EXPECT_NE(tree->GetSel(), SOUI::ITEM_NULL);
  EXPECT_EQ(tree->GetSel(), dups->SelectedTreeItem());
  EXPECT_EQ(dups->member_adapter()->items().size(), 3u);
  EXPECT_EQ(impl().report_pages().row_count(), 7u);
  EXPECT_EQ(impl().report_pages().binder()->CheckedTotals(UiPage::Duplicate), report::ReportSelectionTotals{});

  // Checking everything keeps one copy of each file; the clean takes the checked members.
  dups->SetAllChecked(true);
  const report::ReportSelectionTotals checked = impl().report_pages().binder()->CheckedTotals(UiPage::Duplicate);
  EXPECT_EQ(checked.count, 3u);
  EXPECT_EQ(checked.size, 2 * q.size() + w.size());
  EXPECT_EQ(impl().report_pages().binder()->SelectedRowIds(UiPage::Duplicate).size(), 3u);
  const auto& shown = dups->member_adapter()->items();
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const sessions::ReportItem& i) { return i.checked; }), 2);
  ASSERT_TRUE(impl().CleanSelected());
  ASSERT_TRUE(WaitFor(UiPage::Duplicate, {S::CleanComplete, S::Report, S::Start}));
  EXPECT_EQ(StateOf(UiPage::Duplicate), S::CleanComplete);
  const auto& totals = impl().clean_flow().totals(UiPage::Duplicate);
  EXPECT_EQ(totals.selected_bytes, checked.size);
  EXPECT_EQ(totals.freed_bytes, checked.size);
  EXPECT_EQ(totals.remaining_bytes, 0u);
  const struct {
    std::vector<const char*> copies;
    const std::string* content;
  } sets[] = {{{"/a/one.bin", "/b/one.bin", "/c/one.bin"}, &q}, {{"/a/two.bin", "/c/two.bin"}, &w}};
  for (const auto& set : sets) {
    int left = 0;
    for (const char* name : set.copies) {
      if (!fs::exists(root + name)) continue;
      ++left;
      std::ifstream in(root + name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(bytes == *set.content) << name;
    }
    EXPECT_EQ(left, 1) << set.copies[0];
  }
  EXPECT_TRUE(fs::exists(root + "/a/other.bin"));
}

// A fresh report with nothing checked is checked whole and cleaned at once; the duplicate
// report still keeps one copy of each file.
TEST_F(FlowTest, TheAutomaticCleanTakesAReportWithNothingCheckedWhole) {
  const std::string root = program_.home() + "/auto";
  const std::string q(64 * 1024, 'q');
  for (const char* name : {"/dups/a/one.bin", "/dups/b/one.bin", "/dups/c/one.bin"})
    WriteFileWithFolders(root + name, q);
  WriteSparseFile(root + "/big/a.iso", 300ull << 20);
  WriteSparseFile(root + "/big/b.iso", 200ull << 20);
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_AUTO_CLEAN", "1");
  ASSERT_TRUE(Enable());
  const struct {
    UiPage page;
    const char* folder;
    size_t left;
  } cases[] = {{UiPage::Duplicate, "/dups", 1}, {UiPage::Large, "/big", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    env_.Set("SARNOVEL_SCAN_ROOT", root + c.folder);
    ASSERT_TRUE(impl().CommitPageState(At(c.page, S::Start)));
    ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
    ASSERT_TRUE(WaitFor(c.page, {S::CleanComplete, S::Report, S::FoundNothing, S::Start}));
    EXPECT_EQ(StateOf(c.page), S::CleanComplete);
    size_t left = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root + c.folder)) left += entry.is_regular_file();
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(FlowTest, EachDuplicateReportIsMadeInTheHostsReportLanguage) {
  const auto built = [] {
    BuildResult b;
    b.module = UiPage::Duplicate;
    sessions::DuplicateReportGroup g;
    g.id = 7;
    for (uint64_t id : {1, 2}) {
      sessions::ReportItem item;
      item.id = id;
      item.enabled = true;
      g.items.push_back(item);
    }
    b.duplicate_groups.push_back(g);
    return b;
  };
  for (const char16_t* code : {u"CN", u"TW", u"en"}) {
    ASSERT_TRUE(host_->SetReportLanguage(code));
    BuildResult b = built();
    Views().ReplaceReport(b);
    ASSERT_NE(Views().duplicates(), nullptr);
    EXPECT_EQ(Views().duplicates()->group_set().sort_locale(), sessions::ResolveReportSortLocale(code, env_));
  }
  // A language the adapter refuses fails the new report and keeps the old one.
  report::DuplicateReportAdapter* before = Views().duplicates();
  Views().SetReportLanguage(u"no such language!");
  BuildResult b = built();
  EXPECT_ANY_THROW(Views().ReplaceReport(b));
  EXPECT_EQ(Views().duplicates(), before);
}

}  // namespace
}  // namespace sarnovel::content
