// The host's sessions and their ordered shutdown, on the real engine and virus worker.
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/content/testing/host_fixture.h"
#include "app/online/analytics_tracker.h"
#include "app/report/icon_provider.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/sys/debug_output.h"

namespace sarnovel::content {
namespace {

using testing::HostTest;
using S = UiPageState;

// No child process of this test is left, not even one waiting to be reaped.
bool NoChildProcesses() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

int ThreadCount() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

class LifetimeTest : public HostTest {
 protected:
  void SetUp() override {
    platform::SetDebugOutputSinkForTesting([this](std::u16string_view text) {
      std::lock_guard lock(debug_mu_);
      debug_.emplace_back(text);
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSinkForTesting(nullptr);
    ::unsetenv("SARNOVEL_SCAN_HOLD_MS");
  }
  std::vector<std::u16string> Debug() {
    std::lock_guard lock(debug_mu_);
    return debug_;
  }
  bool Enable() { return AttachAndEnablePages() && host_->EnableSessions(); }
  // Destroys the host and its window: no worker is left, every thread the host started is
  // joined and nothing was refused.
  void DestroyAndExpectEverythingJoined(int threads_before) {
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
    EXPECT_TRUE(NoChildProcesses());
    EXPECT_EQ(ThreadCount(), threads_before);
    EXPECT_TRUE(Debug().empty());
  }
  // Starts a junk scan of a small tree on the host's junk session; its updates count as shown
  // only while their identity is the host's current one.
  bool StartJunkScan() {
    for (int i = 0; i < 50; ++i) {
      sessions::testing::WriteFileWithFolders(program_.home() + "/junk/f" + std::to_string(i), "x");
    }
    const auto request = sessions::testing::JunkScanRequest(
        program_.home(), sessions::testing::WriteJunkRules(program_.root() + "/rules.xml", {"junk"}));
    scan_identity_ = impl().CurrentIdentity();
    sessions::NativeScanSession* scan = sessions::GetScanSession(*impl().session_set(), 0);
    return scan &&
           scan->StartProductScan(request, [this, identity = scan_identity_](const sessions::NativeScanUpdate&) {
             ++delivered_;
             if (impl().IsCurrent(identity)) ++shown_;
           });
  }

  std::mutex debug_mu_;
  std::vector<std::u16string> debug_;
  NativeUiOperationIdentity scan_identity_;
  int delivered_ = 0;
  int shown_ = 0;
};

TEST_F(LifetimeTest, SessionsNeedTheModulePages) {
  ASSERT_TRUE(MakeWindow());
  ASSERT_TRUE(host_->Attach(window_.get(), window_->GetRoot()));
  EXPECT_FALSE(host_->EnableSessions());
  EXPECT_EQ(impl().status_text(), u"模块页面未就绪，无法启用会话。");
  EXPECT_FALSE(host_->SessionsReady());
  EXPECT_EQ(impl().session_set(), nullptr);
}

TEST_F(LifetimeTest, EnablingBuildsTheSessionsOverTheTestProgramFolder) {
  ASSERT_TRUE(Enable());
  EXPECT_TRUE(host_->SessionsReady());
  EXPECT_EQ(impl().status_text(), u"产品扫描会话已就绪。");
  ASSERT_NE(impl().session_set(), nullptr);
  EXPECT_NE(impl().virus_session(), nullptr);
  EXPECT_FALSE(host_->IsBusy());
}

TEST_F(LifetimeTest, TheReportLanguageSetsTheSortLocaleAndAnUnusableOneChangesNothing) {
  EXPECT_EQ(impl().report_pages().sort_locale(), u"zh-CN");
  EXPECT_EQ(impl().report_pages().language_code(), u"CN");
  struct Case {
    const char16_t* code;
    bool ok;
    const char16_t* locale;  // after the call
    const char16_t* language;
  };
  const Case cases[] = {{u"TW", true, u"zh-TW", u"TW"},
                        {u"en", true, u"en", u"en"},
                        {u"no such language!", false, u"en", u"en"},
                        {u"cn", true, u"zh-CN", u"cn"}};
  for (const Case& c : cases) {
    EXPECT_EQ(host_->SetReportLanguage(c.code), c.ok);
    EXPECT_EQ(impl().report_pages().sort_locale(), c.locale);
    EXPECT_EQ(impl().report_pages().language_code(), c.language);
  }
}

TEST_F(LifetimeTest, EnablingTwiceShutsTheFirstSetDownBeforeBuildingTheSecond) {
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "3000", 1);
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(StartJunkScan());
  EXPECT_TRUE(host_->IsBusy());
  ASSERT_TRUE(host_->EnableSessions());
  // The first scan was cancelled and joined; nothing of it is shown any more.
  EXPECT_FALSE(host_->IsBusy());
  EXPECT_NE(impl().CurrentIdentity(), scan_identity_);
  const int shown = shown_;
  kit::test::RunUntilIdle();
  EXPECT_EQ(shown_, shown);
  EXPECT_TRUE(impl().PostUiTask([] {}));
}

TEST_F(LifetimeTest, BusyWhileAPageWorksOrAReportIsBuiltButNotWhileShuttingDown) {
  ASSERT_TRUE(Enable());
  struct Case {
    S state;
    bool busy;
  };
  const Case cases[] = {{S::Start, false},  {S::Scanning, true}, {S::GenerateReport, true},
                        {S::Report, false}, {S::Cleaning, true}, {S::CleanComplete, false}};
  for (const Case& c : cases) {
    UiPageStateMachine m;
    m.current = UiPage::Large;
    m.states[1] = c.state;
    impl().CommitPageState(m);
    ASSERT_EQ(impl().page_state().CurrentState(), c.state) << PageStateName(c.state);
    EXPECT_EQ(host_->IsBusy(), c.busy) << PageStateName(c.state);
  }
  impl().CommitPageState(UiPageStateMachine{});
  {
    const ReportBuilder::Claim building = impl().report_builder().TryClaim();
    EXPECT_TRUE(host_->IsBusy());
  }
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "3000", 1);
  ASSERT_TRUE(StartJunkScan());
  EXPECT_TRUE(host_->IsBusy());
  ASSERT_TRUE(impl().BeginShutdownSessions());
  EXPECT_FALSE(host_->IsBusy());
}

TEST_F(LifetimeTest, ShutdownStepsFromAnotherThreadAreRefusedAndTheHostKeepsRunning) {
  ASSERT_TRUE(Enable());
  std::thread([&] {
    EXPECT_FALSE(impl().BeginShutdownSessions());
    impl().FinalizeShutdownSessions();
  }).join();
  EXPECT_EQ(Debug(),
            (std::vector<std::u16string>{u"Sarnovel: BeginShutdownSessions must run on the content UI thread.\n",
                                         u"Sarnovel: FinalizeShutdownSessions deferred to the content UI thread.\n"}));
  EXPECT_FALSE(impl().shutting_down());
  EXPECT_TRUE(host_->SessionsReady());
  bool ran = false;
  EXPECT_TRUE(impl().PostUiTask([&] { ran = true; }));
  kit::test::RunUntilIdle();
  EXPECT_TRUE(ran);
}

TEST_F(LifetimeTest, AnAsynchronousShutdownRunsOnceAndIsFinalisedOnTheUiThread) {
  ASSERT_TRUE(Enable());
  host_->ShutdownSessionsAsync();
  host_->ShutdownSessionsAsync();  // nothing
  EXPECT_TRUE(impl().shutting_down());
  EXPECT_FALSE(impl().PostUiTask([] {}));
  host_->JoinShutdownWorker();
  EXPECT_EQ(impl().session_set(), nullptr);
  EXPECT_EQ(impl().virus_session(), nullptr);
  EXPECT_FALSE(host_->SessionsReady());
  EXPECT_TRUE(Debug().empty());
  // Sessions can be enabled again after a shutdown.
  ASSERT_TRUE(host_->EnableSessions());
  EXPECT_NE(impl().session_set(), nullptr);
  EXPECT_TRUE(impl().PostUiTask([] {}));
}

// Closing the window mid-scan: the epoch rises before anything is cancelled, so the scan's
// last callbacks are dropped; every thread the host started is joined and the worker has
// exited.
TEST_F(LifetimeTest, ClosingDuringAJunkScanDropsItsCallbacksAndJoinsEverything) {
  ASSERT_TRUE(AttachAndEnablePages());
  kit::test::RunUntilIdle();
  const int threads_before = ThreadCount();
  ASSERT_TRUE(host_->EnableSessions());
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "2000", 1);
  ASSERT_TRUE(StartJunkScan());
  std::atomic<int> engine_updates{0};
  ASSERT_TRUE(impl().virus_session()->StartEngine([&](const virus::NativeVirusUpdate&) { ++engine_updates; }));
  ASSERT_TRUE(kit::test::RunUntil([&] { return delivered_ > 0; }, 30000));
  EXPECT_GT(shown_, 0);
  EXPECT_TRUE(host_->IsBusy());

  const uint64_t epoch = scan_identity_.epoch;
  host_->EndAnalyticsSession();
  host_->ShutdownSessionsAsync();
  EXPECT_EQ(impl().CurrentIdentity().epoch, epoch + 1);
  const int shown = shown_;
  const int delivered = delivered_;
  // The main window keeps pumping while the worker stops the sessions.
  kit::test::RunUntil([] { return false; }, 300);
  host_->JoinShutdownWorker();
  kit::test::RunUntilIdle();
  EXPECT_EQ(shown_, shown);
  EXPECT_EQ(delivered_, delivered);  // the queue was closed first: nothing more reached the UI
  EXPECT_EQ(impl().session_set(), nullptr);
  DestroyAndExpectEverythingJoined(threads_before);
}

TEST_F(LifetimeTest, DestroyingTheHandleAfterAnAsynchronousShutdownJoinsAndFinalises) {
  ::setenv("SARNOVEL_SCAN_HOLD_MS", "2000", 1);
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(StartJunkScan());
  host_->ShutdownSessionsAsync();
  host_.reset();  // the worker is still stopping the sessions
  EXPECT_TRUE(NoChildProcesses());
  EXPECT_TRUE(Debug().empty());
}

// A thread destroyed joinable would end the process: destroying a host while its report is
// still being built (the builder waits for the UI thread, which never drains) joins the builder.
TEST_F(LifetimeTest, DestroyingAHostWhoseReportBuilderStillRunsJoinsIt) {
  ASSERT_TRUE(AttachAndEnablePages());
  kit::test::RunUntilIdle();
  const int threads_before = ThreadCount();
  ASSERT_TRUE(host_->EnableSessions());
  UiPageStateMachine scanning;
  scanning.states[size_t(UiPage::Junk)] = UiPageState::Scanning;
  ASSERT_TRUE(impl().CommitPageState(scanning));
  impl().scan_flow().FinishNativeScan(impl().CurrentIdentity(), true);
  ASSERT_TRUE(impl().report_builder().has_thread());
  ASSERT_TRUE(impl().report_builder().building());
  DestroyAndExpectEverythingJoined(threads_before);
}

// Runs `gone` when the last copy goes: a witness of when what holds it is destroyed.
class OnGone {
 public:
  explicit OnGone(std::function<void()> gone) : gone_(std::move(gone)) {}
  ~OnGone() { gone_(); }
  OnGone(const OnGone&) = delete;
  OnGone& operator=(const OnGone&) = delete;

 private:
  std::function<void()> gone_;
};

class NoIcons : public FileIconProvider {
 public:
  explicit NoIcons(std::function<void()> gone) : gone_(std::move(gone)) {}
  std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view, int32_t) override { return nullptr; }
  std::shared_ptr<const RawIconPixels> LoadSmallFileIcon(std::u16string_view) override { return nullptr; }

 private:
  OnGone gone_;
};

// Where no shutdown finalised the sessions (one whose report builder could not be joined leaves
// them to the destructor; here no shutdown runs at all), the destructor lets the owned components
// go last to first, the tracker before the sessions, and the sessions before the members listed
// after them, whose widgets and views the sessions' last work could still reach (the report
// views' icons witness when those go).
TEST_F(LifetimeTest, UnfinalisedTheTrackerThenTheSessionsGoBeforeTheOtherMembers) {
  SarnovelContentHostImpl* host = nullptr;
  std::optional<bool> sessions_when_tracker_went, sessions_when_views_went;
  const auto sessions_now = [&host](std::optional<bool>* out) { *out = host->session_set() != nullptr; };
  ContentHostOptions options;
  options.make_tracker = [&] {
    auto gone = std::make_shared<OnGone>([&] { sessions_now(&sessions_when_tracker_went); });
    return std::make_unique<analytics::Tracker>(
        analytics::TrackerConfig{"1.0", "test", "linux"}, [gone](const analytics::Event&) {},
        [] { return uint64_t{1000}; }, [](const std::string& prefix) { return prefix + "_id"; });
  };
  options.icon_provider = std::make_shared<NoIcons>([&] { sessions_now(&sessions_when_views_went); });
  auto made = std::make_unique<SarnovelContentHostImpl>(env_, std::move(options));
  host = made.get();
  ASSERT_TRUE(MakeWindow());
  ASSERT_TRUE(host->Attach(window_.get(), window_->GetRoot()));
  ASSERT_TRUE(host->EnableModulePages());
  ASSERT_TRUE(host->EnableSessions());
  ASSERT_NE(host->tracker(), nullptr);
  made.reset();
  EXPECT_EQ(sessions_when_tracker_went, std::optional<bool>(true)) << "the tracker went before the sessions";
  EXPECT_EQ(sessions_when_views_went, std::optional<bool>(false)) << "the sessions went before the report views";
}

}  // namespace
}  // namespace sarnovel::content
