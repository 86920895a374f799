// The scan flow on its own, over a stand-in host: the start's guards in their order, the undo of
// a start the session refuses, and what each update of a current or stale scan does, a file
// page's and the virus page's.
#include "app/content/scan_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/content/testing/test_program_folder.h"
#include "app/foundation/testing/fake_environment.h"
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

using testing::At;

// No report is built.
class ScanStandInHost : public testing::StandInHost {
 public:
  bool ScanAllowed() override { return virus_ready; }

  ReportBuilder builder;
  ReportBuilder::Claim claim;
  bool virus_ready = false;  // the virus page's database and engine
};

std::unique_ptr<sessions::NativeSessionSet> SessionsWithoutThreads() {
  sessions::SessionThreads none;
  none.allow = [] { return false; };
  return std::make_unique<sessions::NativeSessionSet>([](sessions::UiTask) { return false; }, [] { return false; },
                                                      none);
}

class ScanFlowTest : public ::testing::Test {
 protected:
  testing::TestProgramFolder program_;
  sarnovel::testing::FakeEnvironment env_;
  ProbeHooks hooks_{env_};
  ProgressThrottle throttle_{env_};
  ScanStandInHost host_;
  HostQuestions questions_;
  PageSessions sessions_{hooks_};
  ProbeFlow probe_{env_, hooks_, host_, sessions_, host_, host_, host_, nullptr, nullptr};
  ScanFlow flow_{hooks_, host_, host_, host_, sessions_, probe_, host_.builder, questions_, throttle_, nullptr};
  const bool bound_ = (probe_.Bind(flow_), flow_.Bind(host_), true);
};

TEST_F(ScanFlowTest, EachGuardRefusesInItsOrderWithItsTextAndNoPageChange) {
  const struct {
    const char* name;
    bool sessions, building, folders;
    UiPageStateMachine state;
    UiPageEvent event;
    const char16_t* status;
  } cases[] = {
      {"no sessions", false, false, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"会话未就绪，无法开始扫描。"},
      {"a report is built", true, true, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"正在准备上一次扫描结果，请稍候再试。"},
      {"no folder", true, false, false, At(UiPage::Large, S::Start), UiPageEvent::StartScan,
       u"请至少添加一个要扫描的文件夹。"},
      {"not an event of Start", true, false, true, At(UiPage::Junk, S::Start), UiPageEvent::Rescan,
       u"当前状态无法开始扫描。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sessions) {
      sessions_.Adopt(SessionsWithoutThreads(), nullptr);
    } else {
      sessions_.Reset();
    }
    host_.claim = {};
    if (c.building) host_.claim = host_.builder.TryClaim();
    host_.page = c.state;
    if (!c.folders) flow_.folders().Clear(UiPage::Large);
    host_.status.clear();
    EXPECT_FALSE(flow_.StartScan(c.event, "test"));
    EXPECT_EQ(host_.status, c.status);
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(host_.epoch, 5u);
  }
}

// The ask for a folder goes once one is added, on each page that asks; any other status stays.
TEST_F(ScanFlowTest, AFolderAddedAnswersTheAskForOne) {
  sessions_.Adopt(SessionsWithoutThreads(), nullptr);
  host_.virus_ready = true;
  platform::testing::TempTree tree;
  for (UiPage page : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    SCOPED_TRACE(int(page));
    host_.page = At(page, S::Start);
    flow_.folders().Clear(page);
    EXPECT_FALSE(flow_.StartScan(UiPageEvent::StartScan, "test"));
    EXPECT_EQ(host_.status, u"请至少添加一个要扫描的文件夹。");
    ASSERT_TRUE(flow_.folders().Add(page, platform::Utf8ToUtf16Lossless(tree.root())));
    flow_.FolderAdded();
    EXPECT_EQ(host_.status, u"");
  }
  host_.status = u"扫描完成。";
  flow_.FolderAdded();
  EXPECT_EQ(host_.status, u"扫描完成。");
}

// A failed scan's box names the limit by the descriptors free as the scan started, fewer than
// 256, not by the limit alone nor by those free when it failed: 7 of 1,024 free at the start
// names it, though all are free again at the failure; all free at the start names nothing, though
// 7 are left at the failure. Each run in a child whose limit is 1,024; the start is one the
// session refuses, after which the failure is delivered as the session would.
TEST_F(ScanFlowTest, AFailedScanNamesTheLimitByTheDescriptorsFreeAtItsStart) {
  for (const bool few_at_start : {true, false}) {
    SCOPED_TRACE(few_at_start);
    const std::string report = platform::testing::ReportUnderOpenFileLimit(1024, -1, [&] {
      platform::HeadlessDesktop desktop;
      sessions_.Adopt(SessionsWithoutThreads(), nullptr);
      std::vector<int> taken;
      host_.page = At(UiPage::Junk, S::Start);
      if (few_at_start) taken = platform::testing::TakeDescriptorsLeaving(7);
      flow_.StartScan(UiPageEvent::StartScan, "test");
      if (few_at_start) {
        for (const int fd : taken) ::close(fd);
      } else {
        taken = platform::testing::TakeDescriptorsLeaving(7);
      }
      host_.page = At(UiPage::Junk, S::Scanning);
      sessions::NativeScanUpdate update;
      update.state = SN_STATE_FAILED;
      update.result = SN_FAILURE;
      flow_.OnNativeScanUpdate({UiPage::Junk, host_.epoch}, update);
      if (!few_at_start) {
        for (const int fd : taken) ::close(fd);
      }
      std::string seen = platform::Utf16ToUtf8Lossless(host_.status);
      for (const auto& box : desktop.MessageBoxes()) {
        seen += " | " + platform::Utf16ToUtf8Lossless(box.caption) + ": " + platform::Utf16ToUtf8Lossless(box.text);
        if (box.type != platform::MB_ICONWARNING) seen += " (not a warning)";
      }
      return seen;
    });
    EXPECT_EQ(report, few_at_start
                          ? "扫描失败，未生成报告。 | 提示: 扫描失败，未生成报告。\n"
                            "打开文件数的上限为 1024，扫描开始时只有 7 个可用，可能过少。请提高该上限后重新扫描。"
                          : "扫描失败，未生成报告。");
  }
}

// A folder that changed after its check contributed nothing, and the scan left its real path
// (resolved as the scan started) as its current path: a completed scan names it as listed, through
// a link or under one too, in the notice of the folders left alone; a failed one in its box. A
// file's path there names no folder.
TEST_F(ScanFlowTest, TheFolderThatChangedAfterItsCheckIsNamedAsListed) {
  platform::testing::TempTree tree;
  tree.Folder("data");
  tree.Folder("more");
  tree.Folder("mo\u202ere");
  tree.Symlink(tree.Path("data"), "to-data");
  tree.Symlink(tree.root(), "via");
  const std::string left_alone =
      " | 提示: 以下文件夹无法扫描，本次已跳过：\n文件夹在检查后已改变（链接或已不存在），未扫描：";
  const std::string failed =
      "扫描失败，未生成报告。 | 提示: 扫描失败，未生成报告。\n文件夹在检查后已改变（链接或已不存在），未扫描：";
  const struct {
    const char* name;
    std::vector<std::string> listed;
    uint32_t state;
    std::string current_path;
    std::string seen;
  } cases[] = {
      {"listed as it is",
       {"data", "more"},
       SN_STATE_COMPLETED,
       "data",
       "未发现可清理项。" + left_alone + tree.Path("data") + " (information)"},
      {"listed through a link",
       {"to-data", "via/more"},
       SN_STATE_COMPLETED,
       "data",
       "未发现可清理项。" + left_alone + tree.Path("to-data") + " (information)"},
      {"listed under a link",
       {"to-data", "via/more"},
       SN_STATE_COMPLETED,
       "more",
       "未发现可清理项。" + left_alone + tree.Path("via/more") + " (information)"},
      {"a file's path", {"data", "more"}, SN_STATE_COMPLETED, "more/file.bin", "未发现可清理项。"},
      {"a failed scan", {"to-data", "more"}, SN_STATE_FAILED, "data", failed + tree.Path("to-data") + " (warning)"},
      {"a failed scan, no path", {"to-data", "more"}, SN_STATE_FAILED, "", "扫描失败，未生成报告。"},
      // Named in its stored order, its bidi control a mark.
      {"a name with a bidi control",
       {"mo\u202ere", "data"},
       SN_STATE_COMPLETED,
       "mo\u202ere",
       "未发现可清理项。" + left_alone + tree.Path("mo\u2b1are") + " (information)"},
      {"a failed scan, a name with a bidi control",
       {"mo\u202ere", "data"},
       SN_STATE_FAILED,
       "mo\u202ere",
       failed + tree.Path("mo\u2b1are") + " (warning)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::HeadlessDesktop desktop;
    sessions_.Adopt(SessionsWithoutThreads(), nullptr);
    flow_.folders().Clear(UiPage::Large);
    for (const std::string& folder : c.listed) ASSERT_TRUE(flow_.folders().Add(UiPage::Large, tree.Path16(folder)));
    host_.page = At(UiPage::Large, S::Start);
    flow_.StartScan(UiPageEvent::StartScan, "test");
    // Gone once the scan started: the link to it resolves no more.
    ASSERT_EQ(::rename(tree.Path("data").c_str(), tree.Path("data-gone").c_str()), 0);
    host_.page = At(UiPage::Large, S::Scanning);
    sessions::NativeScanUpdate update;
    update.state = c.state;
    update.result = c.state == SN_STATE_COMPLETED ? SN_OK : SN_FAILURE;
    if (!c.current_path.empty()) update.current_path = tree.Path16(c.current_path);
    flow_.OnNativeScanUpdate({UiPage::Large, host_.epoch}, update);
    ASSERT_EQ(::rename(tree.Path("data-gone").c_str(), tree.Path("data").c_str()), 0);
    std::string seen = platform::Utf16ToUtf8Lossless(host_.status);
    for (const auto& box : desktop.MessageBoxes()) {
      seen += " | " + platform::Utf16ToUtf8Lossless(box.caption) + ": " + platform::Utf16ToUtf8Lossless(box.text);
      seen += box.type == platform::MB_ICONWARNING ? " (warning)" : " (information)";
    }
    EXPECT_EQ(seen, c.seen);
  }
}

// What a scan would pass over in silence is left out and named in one notice, each folder
// once; it stays listed. A root that only holds protected folders is scanned, and protection is
// asked only of a scan that protects (a test's home turns it off).
TEST_F(ScanFlowTest, FoldersTheScanWouldPassOverAreNamedAndLeftOut) {
  const std::string home = program_.home();
  platform::testing::TempTree tree;
  tree.Folder("data");
  tree.Write("afile", "x");
  std::filesystem::create_directories(home + "/.cache");
  std::filesystem::create_directories(home + "/data");
  std::filesystem::create_symlink("/usr", tree.Path("to-usr"));
  tree.Folder("real/sub/t");
  tree.Folder("other/inner");
  tree.Folder("other/t");
  tree.Symlink(tree.Path("other/inner"), "real/sub/jump");
  const std::u16string h = platform::Utf8ToUtf16Lossless(home);
  const std::u16string t = platform::Utf8ToUtf16Lossless(tree.root());
  using Folders = std::vector<std::u16string>;
  const struct {
    const char* name;
    bool protects;
    Folders listed;
    Folders scanned;
    std::u16string notice;  // empty: none shown
    UiPage page = UiPage::Large;
  } cases[] = {
      {"protected system folders, and pseudo ones named once",
       true,
       {u"/usr", u"/usr/share", t + u"/to-usr", u"/proc", u"/sys"},
       {},
       u"受保护的文件夹，不扫描：/usr\n受保护的文件夹，不扫描：/usr/share\n受保护的文件夹，不扫描：" + t +
           u"/to-usr\n系统虚拟文件夹，不扫描：/proc\n系统虚拟文件夹，不扫描：/sys"},
      {"roots that hold protected folders, and a dot folder of the home",
       true,
       {h, u"/", h + u"/.cache", h + u"/data"},
       {h, u"/", h + u"/data"},
       u"受保护的文件夹，不扫描：" + h + u"/.cache"},
      {"gone, and what the walk judges",
       true,
       {t + u"/gone", t + u"/afile/sub", t + u"/afile", t + u"/data"},
       {t + u"/afile", t + u"/data"},
       u"文件夹不存在，不扫描：" + t + u"/gone\n文件夹不存在，不扫描：" + t + u"/afile/sub"},
      {"nothing to name", true, {h, t + u"/data"}, {h, t + u"/data"}, u""},
      // Scanned where the kernel resolves it: ".." after a link leaves the link's target.
      {"through a link and ..", true, {t + u"/real/sub/jump/../t"}, {t + u"/other/t"}, u""},
      {"a scan that does not protect",
       false,
       {u"/usr", u"/proc", t + u"/gone"},
       {u"/usr"},
       u"系统虚拟文件夹，不扫描：/proc\n文件夹不存在，不扫描：" + t + u"/gone"},
      // Named as the window draws a name: in its stored order, each on its own line.
      {"names that would read otherwise",
       true,
       {t + u"/bidi_\u202etxt.exe", t + u"/two\nlines"},
       {},
       u"文件夹不存在，不扫描：" + t + u"/bidi_\u2b1atxt.exe\n文件夹不存在，不扫描：" + t + u"/two\u21b5lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("SARNOVEL_UI_PROBE", c.protects ? std::nullopt : std::optional<std::string>("1"));
    env_.Set("SARNOVEL_USER_HOME", c.protects ? std::nullopt : std::optional<std::string>(home));
    flow_.folders().Clear(c.page);
    for (const std::u16string& folder : c.listed) ASSERT_TRUE(flow_.folders().Add(c.page, folder));
    std::vector<std::u16string> notices;
    questions_.show_refused_folders_notice = [&](const std::u16string& refused) { notices.push_back(refused); };
    EXPECT_EQ(flow_.ScannableFolders(c.page), c.scanned);
    EXPECT_EQ(notices, c.notice.empty() ? Folders{} : Folders{c.notice});
    EXPECT_EQ(flow_.folders().Folders(c.page), c.listed);
  }
}

// The session gets no thread for the scan: the page goes back to Start under an epoch moved on
// twice, so nothing the refused start might deliver is current.
TEST_F(ScanFlowTest, ASessionThatRefusesTheStartRestoresThePageUnderANewEpoch) {
  sessions_.Adopt(SessionsWithoutThreads(), nullptr);
  EXPECT_FALSE(flow_.StartScan(UiPageEvent::StartScan, "test"));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"commit Scanning", "commit Start"}));
  EXPECT_EQ(host_.status, u"原生扫描会话未能启动。");
  EXPECT_EQ(host_.epoch, 7u);
}

TEST_F(ScanFlowTest, EachUpdateOfTheCurrentScanMovesThePageAndAStaleOneNothing) {
  const struct {
    const char* name;
    uint32_t state;
    uint64_t rows;
    bool stale;
    std::vector<std::string> calls;
    const char16_t* status;
    uint64_t epoch_after;
  } cases[] = {
      {"progress", SN_STATE_RUNNING, 0, false, {}, u"扫描中：10 个文件", 5},
      {"nothing found", SN_STATE_COMPLETED, 0, false, {"clear report", "event FoundNothing"}, u"未发现可清理项。", 5},
      {"cancelled", SN_STATE_CANCELLED, 0, false, {"event Start"}, u"扫描已取消。", 6},
      {"failed", SN_STATE_FAILED, 0, false, {"event Start"}, u"扫描失败，未生成报告。", 5},
      {"stale completion", SN_STATE_COMPLETED, 0, true, {}, u"", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.page = At(UiPage::Junk, S::Scanning);
    host_.epoch = 5;
    host_.calls.clear();
    host_.status.clear();
    throttle_.Reset();
    sessions::NativeScanUpdate update;
    update.state = c.state;
    update.files_visited = 10;
    update.report_rows = c.rows;
    flow_.OnNativeScanUpdate({UiPage::Junk, c.stale ? 4u : 5u}, update);
    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(host_.status, c.status);
    EXPECT_EQ(host_.epoch, c.epoch_after);
  }
}

TEST_F(ScanFlowTest, ProgressIsThrottledAndACompletionAfterACancelCountsAsCancelled) {
  sessions_.Adopt(SessionsWithoutThreads(), nullptr);
  host_.page = At(UiPage::Junk, S::Scanning);
  sessions::NativeScanUpdate running;
  running.state = SN_STATE_RUNNING;
  running.files_visited = 10;
  flow_.OnNativeScanUpdate({UiPage::Junk, 5}, running);
  env_.Advance(std::chrono::milliseconds(50));
  running.files_visited = 20;
  flow_.OnNativeScanUpdate({UiPage::Junk, 5}, running);
  EXPECT_EQ(host_.status, u"扫描中：10 个文件");
  EXPECT_EQ(flow_.files_visited(), 10u);

  EXPECT_TRUE(flow_.CancelScan());
  EXPECT_FALSE(flow_.CancelScan()) << "already pending";
  EXPECT_EQ(host_.status, u"正在停止扫描…");
  env_.Advance(std::chrono::milliseconds(200));
  flow_.OnNativeScanUpdate({UiPage::Junk, 5}, running);
  EXPECT_EQ(host_.status, u"正在停止扫描…") << "no progress while the cancel is pending";
  sessions::NativeScanUpdate done;
  done.state = SN_STATE_COMPLETED;
  done.report_rows = 4;
  flow_.OnNativeScanUpdate({UiPage::Junk, 5}, done);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"event Start"}));
  EXPECT_EQ(host_.status, u"扫描已取消。");
  EXPECT_FALSE(flow_.cancel_pending());
  EXPECT_FALSE(host_.builder.building()) << "no report is built";
}

// The virus page's updates take the same path with the virus page's differences: its own
// progress text without a probe, the session's first status never cancelled by the hook, and
// the worker's error with a probe on a failure.
TEST_F(ScanFlowTest, EachVirusScanUpdateTakesTheOnePathWithTheVirusPagesDifferences) {
  using V = virus::NativeVirusState;
  const struct {
    const char* name;
    V state;
    bool cancel_pending, auto_cancel, at_start;
    std::vector<std::string> calls;
    const char16_t* status;
    int probes;
    uint64_t files_shown;  // 0: no progress shown
  } cases[] = {
      {"progress", V::Scanning, false, false, false, {}, u"病毒扫描中：7 个文件", 0, 7},
      {"progress while a cancel waits", V::Scanning, true, false, false, {}, u"", 0, 0},
      {"progress the hook cancels", V::Scanning, false, true, false, {}, u"正在停止扫描…", 1, 0},
      {"the status read at the start", V::Scanning, false, true, true, {}, u"病毒扫描中：7 个文件", 0, 7},
      {"cancelled", V::Cancelled, false, false, false, {"event Start"}, u"扫描已取消。", 1, 0},
      {"completed",
       V::Completed,
       false,
       false,
       false,
       {"clear report", "event FoundNothing"},
       u"未发现可清理项。",
       1,
       7},
      {"completed after a cancel", V::Completed, true, false, false, {"event Start"}, u"扫描已取消。", 1, 0},
      {"failed", V::Failed, true, false, false, {"event Start"}, u"病毒扫描失败：worker gone", 1, 0},
  };
  for (const auto& c : cases) {
    for (const bool current : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (current ? "" : ", stale"));
      env_.Set("SARNOVEL_UI_PROBE", c.auto_cancel ? std::optional<std::string>("1") : std::nullopt);
      env_.Set("SARNOVEL_AUTO_CANCEL_SCAN", c.auto_cancel ? std::optional<std::string>("1") : std::nullopt);
      host_.page = At(UiPage::Virus, S::Scanning);
      host_.epoch = 5;
      flow_.ClearCancelPending();
      flow_.ShowScanProgress(sessions::NativeScanUpdate{});  // no files shown yet
      if (c.cancel_pending) {
        ASSERT_TRUE(flow_.CancelScan());
      }
      host_.calls.clear();
      host_.status.clear();
      host_.probes = 0;
      throttle_.Reset();
      virus::NativeVirusUpdate update;
      update.state = c.state;
      update.scannedFiles = 7;
      update.errorMessage = u"worker gone";
      PageScanUpdate taken = VirusScanUpdate(update, [] { return false; });
      taken.at_start = c.at_start;
      flow_.OnScanUpdate({UiPage::Virus, current ? 5u : 4u}, taken);
      if (!current) {
        EXPECT_TRUE(host_.calls.empty());
        EXPECT_EQ(host_.status, u"");
        EXPECT_EQ(host_.probes, 0);
        EXPECT_EQ(flow_.cancel_pending(), c.cancel_pending);
        continue;
      }
      EXPECT_EQ(host_.calls, c.calls);
      EXPECT_EQ(host_.status, c.status);
      EXPECT_EQ(host_.probes, c.probes);
      EXPECT_EQ(flow_.files_visited(), c.files_shown);
      if (c.state == virus::NativeVirusState::Failed) {
        EXPECT_FALSE(flow_.cancel_pending());
      }
    }
  }
}

TEST_F(ScanFlowTest, AVirusScansProgressIsThrottledAndItsCompletionIsNot) {
  host_.page = At(UiPage::Virus, S::Scanning);
  const auto update = [&](virus::NativeVirusState state, uint64_t files) {
    virus::NativeVirusUpdate u;
    u.state = state;
    u.scannedFiles = files;
    flow_.OnScanUpdate({UiPage::Virus, 5}, VirusScanUpdate(u, [] { return false; }));
    return flow_.files_visited();
  };
  EXPECT_EQ(update(virus::NativeVirusState::Scanning, 1), 1u);
  EXPECT_EQ(update(virus::NativeVirusState::Scanning, 2), 1u);
  env_.Advance(ProgressThrottle::kInterval);
  EXPECT_EQ(update(virus::NativeVirusState::Scanning, 3), 3u);
  EXPECT_EQ(update(virus::NativeVirusState::Completed, 4), 4u);
}

// A virus scan's threats are its rows and its count; its completion has a report when the
// session lists any threat, asked of a completion only.
TEST_F(ScanFlowTest, AVirusUpdateCountsItsThreatsAsRowsWithoutBytes) {
  virus::NativeVirusUpdate update;
  update.state = virus::NativeVirusState::Scanning;
  update.scannedFiles = 40;
  update.threatCount = 3;
  update.currentPath = u"/home/u/a.exe";
  int asked = 0;
  const auto has_threats = [&] { return ++asked, true; };
  PageScanUpdate taken = VirusScanUpdate(update, has_threats);
  EXPECT_EQ(taken.step, PageScanUpdate::Step::kRunning);
  EXPECT_EQ(taken.progress.files_visited, 40u);
  EXPECT_EQ(taken.progress.report_rows, 3u);
  EXPECT_EQ(taken.progress.report_bytes, 0u);
  EXPECT_EQ(taken.progress.current_path, u"/home/u/a.exe");
  EXPECT_EQ(taken.threats, 3u);
  EXPECT_FALSE(taken.has_rows);
  EXPECT_EQ(asked, 0);
  update.state = virus::NativeVirusState::Completed;
  EXPECT_TRUE(VirusScanUpdate(update, has_threats).has_rows);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace sarnovel::content
