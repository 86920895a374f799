// The scan flow on its own, over a stand-in host: the start's guards in their order, the undo of
// a start the session refuses, and what each update of a current or stale scan does.
#include "app/content/scan_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/content/testing/test_program_folder.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/session_set.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

using S = UiPageState;

using testing::At;

// The sessions are ready once the test makes them; no report is built.
class ScanStandInHost : public testing::StandInHost {
 public:
  bool sessions_ready() const override { return sessions != nullptr; }

  ReportBuilder builder;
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
  ProbeFlow probe_{env_, hooks_, host_, host_, host_, host_, host_, nullptr, nullptr};
  PageSessions sessions_{hooks_, host_, host_};
  ScanFlow flow_{hooks_, host_, host_, host_, host_, sessions_, probe_, host_.builder, questions_, throttle_, nullptr};
};

TEST_F(ScanFlowTest, EachGuardRefusesInItsOrderWithItsTextAndNoPageChange) {
  const struct {
    const char* name;
    bool sessions, lifecycle, ready, building, folders;
    UiPageStateMachine state;
    UiPageEvent event;
    const char16_t* status;
  } cases[] = {
      {"no sessions", false, true, true, false, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"会话未就绪，无法开始扫描。"},
      {"no lifecycle", true, false, false, false, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"会话未就绪，无法开始扫描。"},
      {"a report is built", true, true, true, true, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"正在准备上一次扫描结果，请稍候再试。"},
      {"lifecycle not ready", true, true, false, false, true, At(UiPage::Junk, S::Start), UiPageEvent::StartScan,
       u"产品生命周期未就绪，无法扫描。"},
      {"no folder", true, true, true, false, false, At(UiPage::Large, S::Start), UiPageEvent::StartScan,
       u"请至少添加一个要扫描的文件夹。"},
      {"not an event of Start", true, true, true, false, true, At(UiPage::Junk, S::Start), UiPageEvent::Rescan,
       u"当前状态无法开始扫描。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.sessions = c.sessions ? SessionsWithoutThreads() : nullptr;
    host_.lifecycle = c.lifecycle;
    host_.lifecycle_is_ready = c.ready;
    c.building ? void(host_.builder.Claim()) : host_.builder.Release();
    host_.page = c.state;
    if (!c.folders) flow_.folders().Clear(UiPage::Large);
    host_.status.clear();
    EXPECT_FALSE(flow_.StartScan(c.event, "test"));
    EXPECT_EQ(host_.status, c.status);
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(host_.epoch, 5u);
  }
}

// The session gets no thread for the scan: the page goes back to Start under an epoch moved on
// twice, so nothing the refused start might deliver is current.
TEST_F(ScanFlowTest, ASessionThatRefusesTheStartRestoresThePageUnderANewEpoch) {
  host_.sessions = SessionsWithoutThreads();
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
  host_.sessions = SessionsWithoutThreads();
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

}  // namespace
}  // namespace sarnovel::content
