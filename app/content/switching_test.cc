// Moving between modules and the stop button on the real engine, sessions and virus worker, in
// the fixture host; the probe document as the host writes it.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/switching_fixture.h"
#include "app/content/virus_worker_config.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using sessions::testing::WriteFileWithFolders;
using testing::ParseProbe;
using testing::ProbeValue;
using S = UiPageState;

using testing::At;

// The virus worker child of this process, or -1.
pid_t WorkerPid() {
  // Finds the worker by matching the name and parent in the stat line of each numeric folder under
  // /proc.
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // atoi gives 0 for names that do not begin with a digit, such as "self" or ".", so those
    // entries are skipped.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may hold spaces or a ')' itself, so the last ')' ends it.
    // In "42 (a) b) S 7" the fields read below start at "S".
    const size_t close = line.rfind(')');
    // Linux keeps 15 characters of a process name, which is exactly "Sarnovel.VirusW". A process
    // that ended since readdir leaves an empty line and is skipped too.
    if (close == std::string::npos || line.find("(Sarnovel.VirusW") == std::string::npos) continue;
    // Fields after the name: state, then the parent.
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    // The parent check leaves out workers of other test processes, and "Z" leaves out a child that
    // has exited but is not yet reaped.
    if (parent == ::getpid() && state != "Z") found = pid;
  }
  ::closedir(proc);
  return found;
}

// Adds to the fixture a junk scan that stays running for as long as a test needs it, and direct
// access to that scan's session.
class SwitchTest : public testing::SwitchingTest {
 protected:
  // A junk scan held at its start, so it is still running when the test acts.
  bool StartHeldJunkScan() {
    ::setenv("SARNOVEL_SCAN_HOLD_MS", "60000", 1);
    // StartScan acts on the current page, so junk must be current. The state is checked as well,
    // so true means the page really is in Scanning.
    return impl().StartScan(UiPageEvent::StartScan, "test") && StateOf(UiPage::Junk) == S::Scanning;
  }
  // Index 0 is the junk page. The session set is dereferenced unchecked, so call this only after
  // Enable has succeeded.
  sessions::NativeScanSession& JunkScan() { return *sessions::GetScanSession(*impl().session_set(), 0); }
};

TEST_F(SwitchTest, TheCurrentPagesButtonIsRecordedAndChangesNothing) {
  ASSERT_TRUE(Enable());
  const UiPageStateMachine before = impl().page_state();
  // Compared besides the page state, so that a new operation begun by the click would show even if
  // the state came out equal.
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  EXPECT_TRUE(host_->SwitchModule(UiPage::Junk));
  EXPECT_EQ(impl().page_state(), before);
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch);
  EXPECT_EQ(CountEvents("sidebar_item_click", "target", "junk_files"), 1);
  // The click is recorded, but a page view is counted only when the page really changes.
  EXPECT_EQ(CountEvents("feature_page_view", "entry_point", "sidebar"), 0);

  // A page outside the four is recorded and refused.
  EXPECT_FALSE(host_->SwitchModule(UiPage(7)));
  EXPECT_EQ(impl().status_text(), u"当前操作进行中，暂时无法切换模块。");
  // One for the junk click and one for the refused page: recording does not depend on the outcome.
  EXPECT_EQ(CountEvents("sidebar_item_click"), 2);

  // Settled pages switch at once and keep their own states.
  ASSERT_TRUE(host_->SwitchModule(UiPage::Large));
  EXPECT_EQ(PageName(), u"page_large");
  EXPECT_EQ(CountEvents("feature_page_view", "entry_point", "sidebar"), 1);
  EXPECT_TRUE(host_->SwitchModule(UiPage::Virus));
  EXPECT_EQ(PageName(), u"page_virus");
  EXPECT_EQ(impl().page_state(), At(UiPage::Virus, S::Start));
}

TEST_F(SwitchTest, AHeldScanGoesOnWhenTheSwitchIsDeclinedAndIsJoinedWhenConfirmed) {
  // The same switch is tried three times: with no callback, with a callback that declines, and
  // with one that agrees.
  ASSERT_TRUE(Enable());
  // The large page remembers a state of its own.
  UiPageStateMachine remembered;
  // Index 1 is the large page. FoundNothing differs from the usual Start, so the check after the
  // switch can tell a remembered state from a reset one.
  remembered.states[1] = S::FoundNothing;
  ASSERT_TRUE(impl().CommitPageState(remembered));
  ASSERT_TRUE(StartHeldJunkScan());
  const uint64_t scan_epoch = impl().CurrentIdentity().epoch;

  // No callback: a busy page cannot be left.
  EXPECT_FALSE(host_->SwitchModule(UiPage::Large));
  EXPECT_EQ(impl().status_text(), u"已继续当前任务。");

  std::vector<std::pair<UiPage, UiPage>> asked;
  bool answer = false;
  // The answer is captured by reference, so setting it to true below changes the reply without
  // installing a new callback.
  impl().questions().confirm_module_switch = [&](UiPage from, UiPage to) {
    asked.emplace_back(from, to);
    return answer;
  };
  EXPECT_FALSE(host_->SwitchModule(UiPage::Large));
  EXPECT_EQ(impl().status_text(), u"已继续当前任务。");
  EXPECT_EQ(StateOf(UiPage::Junk), S::Scanning);
  EXPECT_TRUE(JunkScan().IsRunning());
  // The epoch is part of the identity that scan updates carry; left unchanged, the running scan's
  // updates still belong to the page.
  EXPECT_EQ(impl().CurrentIdentity().epoch, scan_epoch);

  answer = true;
  // No message loop runs between this call and the checks after it, so the cancel and join must be
  // complete inside SwitchModule itself.
  EXPECT_TRUE(host_->SwitchModule(UiPage::Large));
  // Cancelled and joined before the call returned.
  EXPECT_FALSE(JunkScan().IsRunning());
  EXPECT_FALSE(impl().report_builder().has_thread());
  EXPECT_FALSE(host_->IsBusy());
  // Two questions for three attempts: the first had no callback to ask. Each names the page left
  // and then the target.
  EXPECT_EQ(asked,
            (std::vector<std::pair<UiPage, UiPage>>{{UiPage::Junk, UiPage::Large}, {UiPage::Junk, UiPage::Large}}));
  EXPECT_EQ(StateOf(UiPage::Junk), S::Start);
  EXPECT_EQ(impl().page_state().current, UiPage::Large);
  EXPECT_EQ(StateOf(UiPage::Large), S::FoundNothing);
  EXPECT_EQ(PageName(), u"state_found_nothing");
  // The cancel moves the epoch on by one, which is what makes updates still carrying the old
  // identity stale.
  EXPECT_EQ(impl().CurrentIdentity().epoch, scan_epoch + 1);
  EXPECT_EQ(CountEvents("scan_cancel_result", "result", "cancelled"), 1);
  // What the stopped scan posted meanwhile is stale.
  kit::test::RunUntilIdle();
  EXPECT_EQ(StateOf(UiPage::Junk), S::Start);
  EXPECT_EQ(impl().page_state().current, UiPage::Large);
  // Counted without the result filter, so a late second result of another kind would show up too.
  EXPECT_EQ(CountEvents("scan_cancel_result"), 1);
}

// A clean cut off by a switch leaves its page in Start, not Report; the tracker ends the clean
// as interrupted by navigation.
TEST_F(SwitchTest, AnInterruptedCleanEndsInStart) {
  ASSERT_TRUE(Enable());
  // The tracker follows a clean only after a finished scan of its page.
  analytics::Tracker& tracker = *impl().tracker();
  // The 100 only has to match between start and completion; page 2 is the duplicate page.
  ASSERT_TRUE(tracker.TrackScanStart(100, 2, "test"));
  tracker.TrackScanComplete(100, 0);
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Cleaning)));
  // No real clean runs: the page state is committed by hand, and the tracker is given the host's
  // own epoch, read after that commit.
  ASSERT_TRUE(tracker.TrackActionStart(impl().CurrentIdentity().epoch, 2, 3, 300, "clean", "unknown"));
  impl().questions().confirm_module_switch = [](UiPage, UiPage) { return true; };
  EXPECT_TRUE(host_->SwitchModule(UiPage::Junk));
  EXPECT_EQ(StateOf(UiPage::Duplicate), S::Start);
  EXPECT_EQ(impl().page_state().current, UiPage::Junk);
  EXPECT_EQ(CountEvents("clean_interrupt", "interrupt_reason", "navigation"), 1);
  // Coming back shows the start layout, so the interrupted clean was settled in the stored state
  // as well.
  ASSERT_TRUE(host_->SwitchModule(UiPage::Duplicate));
  EXPECT_EQ(PageName(), u"page_duplicate");
}

TEST_F(SwitchTest, WhileACancelIsPendingEverySwitchIsRefused) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(StartHeldJunkScan());
  // Switching is agreed to in advance, so the refusals below can come only from the pending cancel
  // and not from a missing answer.
  impl().questions().confirm_module_switch = [](UiPage, UiPage) { return true; };
  // The answer stays open: the callback asks nothing else and the test checks it was asked.
  std::vector<UiPage> asked;
  bool answer = false;
  impl().questions().confirm_stop_scan = [&](UiPage page) {
    asked.push_back(page);
    return answer;
  };
  // Declined: the scan goes on and no cancel is recorded.
  host_->StopCurrentTask();
  EXPECT_EQ(StateOf(UiPage::Junk), S::Scanning);
  EXPECT_TRUE(JunkScan().IsRunning());
  answer = true;
  // Accepting only requests the stop. The page leaves Scanning when the scan's last update is
  // handled, and no loop runs before WaitFor, so the cancel stays pending through the checks
  // between.
  host_->StopCurrentTask();
  EXPECT_EQ(asked, (std::vector<UiPage>{UiPage::Junk, UiPage::Junk}));
  EXPECT_EQ(impl().status_text(), u"正在停止扫描…");
  // Two stops but one event: the declined one is not counted as a cancel.
  EXPECT_EQ(CountEvents("scan_cancel_click"), 1);
  for (UiPage target : {UiPage::Large, UiPage::Duplicate, UiPage::Virus}) {
    EXPECT_FALSE(host_->SwitchModule(target));
    EXPECT_EQ(impl().status_text(), u"正在停止扫描，请稍候再切换模块。");
  }
  host_->StopCurrentTask();  // a second stop only repeats the text
  EXPECT_EQ(impl().status_text(), u"正在停止扫描…");
  // Still two: the third stop found a cancel pending and did not ask again.
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Start}));
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
  // The switch that was refused above now works, so the end of the scan also cleared the pending
  // cancel.
  EXPECT_TRUE(host_->SwitchModule(UiPage::Large));
}

// A missing stop callback counts as yes, while a missing switch callback counts as no: stopping is
// what the user asked for, but leaving a busy page needs consent.
TEST_F(SwitchTest, WithoutAStopCallbackAScanStopsWithoutAsking) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(StartHeldJunkScan());
  host_->StopCurrentTask();
  EXPECT_EQ(impl().status_text(), u"正在停止扫描…");
  ASSERT_TRUE(WaitFor(UiPage::Junk, {S::Start}));
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
}

TEST_F(SwitchTest, StopInGenerateReportEndsInStartAndTheLateReportIsDropped) {
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
  const uint64_t epoch = impl().CurrentIdentity().epoch;
  // The commit above goes round StartScan, so the tracker is told of the scan by hand, under the
  // same epoch.
  impl().tracker()->TrackScanStart(epoch, 0, "test");
  sessions::NativeScanUpdate done;
  // An update with state 2 and three rows takes the page from Scanning to GenerateReport; it must
  // carry the current identity to be accepted.
  done.state = 2;
  done.report_rows = 3;
  impl().OnNativeScanUpdate(impl().CurrentIdentity(), done);
  ASSERT_EQ(StateOf(UiPage::Junk), S::GenerateReport);
  int asked = 0;
  // Counts the call and agrees in one expression: the first call makes asked 1, and 1 > 0 is true.
  impl().questions().confirm_stop_scan = [&](UiPage) { return ++asked > 0; };
  host_->StopCurrentTask();
  EXPECT_EQ(asked, 1);
  // Unlike a stop during Scanning, this one is finished when the call returns, so nothing is
  // waited for.
  EXPECT_EQ(StateOf(UiPage::Junk), S::Start);
  EXPECT_EQ(impl().status_text(), u"扫描已取消。");
  EXPECT_FALSE(impl().report_builder().has_thread());
  EXPECT_FALSE(impl().report_builder().building());
  // A report finished after this point carries the old epoch and no longer matches.
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch + 1);
  EXPECT_EQ(CountEvents("scan_cancel_click"), 1);
  EXPECT_EQ(CountEvents("scan_cancel_result", "result", "cancelled"), 1);
  // Delivers whatever the report builder had already posted; the page must still be in Start
  // afterwards.
  kit::test::RunUntilIdle();
  EXPECT_EQ(StateOf(UiPage::Junk), S::Start);
}

TEST_F(SwitchTest, StopOnASettledPageIsRefusedAndACleanIsStoppedWithoutAsking) {
  ASSERT_TRUE(Enable());
  bool asked = false;
  // The assignment both records the call and returns true, so a single question in either half of
  // the test would leave asked set.
  impl().questions().confirm_stop_scan = [&](UiPage) { return asked = true; };
  // The settled states: none of them has a task to stop, so each must come through the call
  // unchanged.
  for (UiPageState state : {S::Start, S::Report, S::CleanComplete, S::FoundNothing}) {
    SCOPED_TRACE(int(state));
    ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, state)));
    host_->StopCurrentTask();
    EXPECT_EQ(impl().status_text(), u"当前状态无法执行该操作。");
    EXPECT_EQ(StateOf(UiPage::Large), state);
  }
  // Only the state is set and no clean is running, so nothing reports an end. The page staying in
  // Cleaning shows that the stop is a request and does not move the page itself.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Cleaning)));
  host_->StopCurrentTask();
  EXPECT_EQ(impl().status_text(), u"正在停止清理…");
  EXPECT_EQ(StateOf(UiPage::Large), S::Cleaning);
  EXPECT_FALSE(asked);
}

TEST_F(SwitchTest, BeforeTheSessionsAreReadyStopIsOnlyACancelEvent) {
  // Attaches the pages without the sessions, so there is no scan session to cancel and the stop
  // moves the page straight to Start.
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
  host_->StopCurrentTask();
  EXPECT_EQ(StateOf(UiPage::Junk), S::Start);
  // The page is settled now, so a second stop is refused like one on any settled page.
  host_->StopCurrentTask();
  EXPECT_EQ(impl().status_text(), u"当前状态无法执行该操作。");
}

// The virus page's engine is started by moving to the page, not by the sessions on another
// page; leaving and coming back keeps the running engine.
TEST_F(SwitchTest, SwitchingToTheVirusPageStartsTheEngine) {
  ASSERT_TRUE(Enable());
  virus::NativeVirusSession& virus = *impl().virus_session();
  // Idle with the sessions enabled on the junk page: enabling alone does not start the engine.
  EXPECT_EQ(virus.GetStatus().state, virus::NativeVirusState::Idle);
  ASSERT_TRUE(host_->SwitchModule(UiPage::Virus));
  const virus::NativeVirusState state = virus.GetStatus().state;
  // Both states are accepted, since how far the engine has come by now depends on timing.
  EXPECT_TRUE(state == virus::NativeVirusState::Initializing || state == virus::NativeVirusState::Ready);
  ASSERT_TRUE(kit::test::RunUntil([&] { return impl().virus_flow().engine_ready(); }, 60000));
  EXPECT_EQ(impl().page_state(), At(UiPage::Virus, S::Start));
  // Getting the engine ready is not a scan and must not be recorded as one.
  EXPECT_EQ(CountEvents("scan_start"), 0);
  ASSERT_TRUE(host_->SwitchModule(UiPage::Junk));
  ASSERT_TRUE(host_->SwitchModule(UiPage::Virus));
  // Checked with no wait after the return, so a restarted engine, which would need time to get
  // ready again, would fail here.
  EXPECT_TRUE(impl().virus_flow().engine_ready());
  EXPECT_EQ(virus.GetStatus().state, virus::NativeVirusState::Ready);
}

// A virus worker stopped with SIGSTOP never answers the cancel: the switch still returns, once
// the session has given the silent worker up after its (lowered) stall limit.
TEST_F(SwitchTest, ASwitchAwayFromAVirusScanWhoseWorkerIsStoppedReturns) {
  options_.virus_stall_timeout_ms = 1500;
  // Builds the host anew so that it takes the lowered limit; the option has to be set first.
  ResetHost();
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "60000", 1);
  ASSERT_TRUE(Enable());
  virus::NativeVirusSession& virus = *impl().virus_session();
  // Engine and scan are driven directly with empty callbacks, so the host hears nothing of them;
  // the page state is therefore committed by hand below.
  ASSERT_TRUE(virus.StartEngine([](const virus::NativeVirusUpdate&) {}));
  ASSERT_TRUE(kit::test::RunUntil([&] { return virus.IsReady(); }, 60000));
  const std::string root = program_.home() + "/scan";
  WriteFileWithFolders(root + "/a.txt", "a");
  ASSERT_TRUE(virus.StartScan({sessions::testing::U16(root)}, [](const virus::NativeVirusUpdate&) {}));
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Scanning)));
  const pid_t worker = WorkerPid();
  // This must stop the test on -1: kill with pid -1 would send SIGSTOP to every process this user
  // may signal.
  ASSERT_GT(worker, 0);
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  impl().questions().confirm_module_switch = [](UiPage, UiPage) { return true; };
  // With a stall limit of 1.5 seconds, the 8 second bound leaves room for a slow machine and still
  // tells this path from the ten second one.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host_->SwitchModule(UiPage::Junk));
  // Far below the ten seconds a cancel may go unanswered before the session kills the worker.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(virus.IsScanning());
  EXPECT_EQ(StateOf(UiPage::Virus), S::Start);
  EXPECT_EQ(impl().page_state().current, UiPage::Junk);
}

class ProbeTest : public testing::SwitchingTest {};

TEST_F(ProbeTest, OnlyTheValueOneWritesTheDocument) {
  // Near misses of "1": a word, a leading space, a longer number and the empty string. Only the
  // exact value may write.
  const struct {
    const char* value;
    bool written;
  } rows[] = {{"1", true}, {"true", false}, {" 1", false}, {"10", false}, {"", false}};
  ASSERT_TRUE(AttachAndEnablePages());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // Without this the document of the first row would remain and make the later rows look
    // written.
    fs::remove(ProbePath());
    env_.Set("SARNOVEL_UI_PROBE", row.value);
    host_->WriteUiProbe();
    EXPECT_EQ(fs::exists(ProbePath()), row.written);
  }
  // Unset is tried apart from the empty string in the table.
  env_.Set("SARNOVEL_UI_PROBE", std::nullopt);
  fs::remove(ProbePath());
  host_->WriteUiProbe();
  EXPECT_FALSE(fs::exists(ProbePath()));
}

TEST_F(ProbeTest, TheDocumentDescribesTheHost) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_USER_HOME", program_.home().c_str());
  ASSERT_TRUE(Enable());
  host_->SetShellInitComplete();
  // A quote, a newline and a backslash, to exercise the escaping of the document's strings.
  Find(u"nav_junk")->SetWindowText(u"Junk \"files\"\n\\ok");
  host_->WriteUiProbe();
  const std::string text = ReadProbe();
  const auto m = ParseProbe(text);
  ASSERT_FALSE(m.empty()) << text;
  // The number in the file equals the flow's counter, so the document read is the latest one
  // written.
  EXPECT_EQ(ProbeValue(m, "probe_sequence"), std::to_string(impl().probe_flow().sequence()));
  EXPECT_EQ(ProbeValue(m, "probe_write_failures"), "0");
  EXPECT_EQ(ProbeValue(m, "shell_init_complete"), "true");
  EXPECT_EQ(ProbeValue(m, "module_pages_ready"), "true");
  EXPECT_EQ(ProbeValue(m, "sessions_ready"), "true");
  EXPECT_EQ(ProbeValue(m, "ui_state"), "\"Start\"");
  EXPECT_EQ(ProbeValue(m, "has_user_home"), "true");
  EXPECT_EQ(ProbeValue(m, "has_junk_rules"), "false");
  EXPECT_EQ(ProbeValue(m, "hwnd_client_w"), "1000");
  EXPECT_EQ(ProbeValue(m, "footer_visible"), "0");
  EXPECT_EQ(ProbeValue(m, "nav_junk_text"), "\"Junk \\\"files\\\"\\u000a\\\\ok\"");
  EXPECT_EQ(ProbeValue(m, "menu_tutorial_text"), "\"软件教程\"");
  EXPECT_EQ(ProbeValue(m, "btn_menu_screen_w"), "0");  // the fixture has no menu button
  EXPECT_EQ(ProbeValue(m, "native_scan_diagnostic_available"), "true");
  EXPECT_EQ(ProbeValue(m, "report_layout_ok"), "<missing>");
  // Every commit writes one more.
  const uint64_t before = impl().probe_flow().sequence();
  ASSERT_TRUE(host_->SwitchModule(UiPage::Virus));
  // Greater rather than exactly one more, so the switch may write several times.
  EXPECT_GT(impl().probe_flow().sequence(), before);
  const auto v = ParseProbe(ReadProbe());
  // The field follows the current page: true on junk above, false on the virus page.
  EXPECT_EQ(ProbeValue(v, "native_scan_diagnostic_available"), "false");
}

TEST_F(ProbeTest, TheReportLayoutSelfTestRunsOnlyWithTheProbe) {
  env_.Set("SARNOVEL_FORCE_REPORT_LAYOUT", "1");
  ASSERT_TRUE(AttachAndEnablePages());
  // The force variable alone does nothing; the probe must be on as well.
  EXPECT_FALSE(impl().page_host().self_test().attempted);

  env_.Set("SARNOVEL_UI_PROBE", "1");
  // Enabling the pages again reads the variables afresh, so the same host now runs the self-test.
  ASSERT_TRUE(host_->EnableModulePages());
  const auto m = ParseProbe(ReadProbe());
  EXPECT_EQ(ProbeValue(m, "report_layout_ok"), "true");
  EXPECT_EQ(ProbeValue(m, "report_layout_pages"), "\"junk,large,duplicate,virus\"");
  EXPECT_NE(ProbeValue(m, "report_layout_ms"), "-1");
  EXPECT_EQ(ProbeValue(m, "hwnd_client_w"), "<missing>");
  // After going through all four report layouts the host is back on the junk page.
  EXPECT_EQ(PageName(), u"page_junk");
}

// Claims one layout and cannot read it, so that layout fails to load.
class BrokenLayout : public SOUI::IResProvider {
 public:
  explicit BrokenLayout(std::u16string name) : name_(std::move(name)) {}
  // The count never deletes the object, because the test owns it on its stack.
  long AddRef() override { return ++refs_; }
  long Release() override { return --refs_; }
  bool HasResource(std::u16string_view type, std::u16string_view name) const override {
    // Claims just the one layout, so other lookups are left to the other providers.
    return type == u"LAYOUT" && name == name_;
  }
  bool GetRawBuffer(std::u16string_view, std::u16string_view, std::string*) const override { return false; }

 private:
  std::u16string name_;
  long refs_ = 0;
};

TEST_F(ProbeTest, AReportLayoutThatFailsToLoadIsStillListedAndTheTestFails) {
  env_.Set("SARNOVEL_FORCE_REPORT_LAYOUT", "1");
  env_.Set("SARNOVEL_UI_PROBE", "1");
  BrokenLayout broken(u"report_large");
  app_->AddResProvider(&broken, nullptr);
  // The result is held until the provider is removed. An ASSERT here would return at once and
  // leave the application pointing at a dead stack object.
  const bool enabled = AttachAndEnablePages();
  app_->RemoveResProvider(&broken);
  ASSERT_TRUE(enabled);
  const auto m = ParseProbe(ReadProbe());
  EXPECT_EQ(ProbeValue(m, "report_layout_ok"), "false");
  EXPECT_EQ(ProbeValue(m, "report_layout_pages"), "\"junk,large,duplicate,virus\"");
  EXPECT_EQ(PageName(), u"page_junk");
}

// A final path the rename cannot replace: the write fails after all its attempts, leaves no
// temporary file, and the next document that gets through counts it.
TEST_F(ProbeTest, AFailedWriteIsCountedInTheNextDocument) {
  env_.Set("SARNOVEL_UI_PROBE", "1");
  ASSERT_TRUE(AttachAndEnablePages());
  fs::remove(ProbePath());
  // A folder with something in it stands at the final path, and rename cannot put a file in its
  // place.
  fs::create_directories(ProbePath() + "/held");
  host_->WriteUiProbe();
  // One failed document counts once, however many attempts it took.
  EXPECT_EQ(impl().probe_flow().write_failures(), 1u);
  for (const auto& e : fs::directory_iterator(program_.root())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  }
  fs::remove_all(ProbePath());
  host_->WriteUiProbe();
  const auto m = ParseProbe(ReadProbe());
  EXPECT_EQ(ProbeValue(m, "probe_write_failures"), "1");
  EXPECT_EQ(ProbeValue(m, "probe_sequence"), std::to_string(impl().probe_flow().sequence()));

  // A program folder that cannot be written only counts; the flows go on.
  ::chmod(program_.root().c_str(), 0555);
  const uint64_t failures = impl().probe_flow().write_failures();
  // The switch succeeds although its probe document cannot be written.
  EXPECT_TRUE(host_->SwitchModule(UiPage::Large));
  ::chmod(program_.root().c_str(), 0755);
  // Root is not held back by folder permissions, so for root the write goes through and no new
  // failure can be expected.
  if (::geteuid() != 0) {
    EXPECT_GT(impl().probe_flow().write_failures(), failures);
  }
}

}  // namespace
}  // namespace sarnovel::content
