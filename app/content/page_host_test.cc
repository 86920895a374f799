// The page host on its own, over a stand-in host: a window tree of bare widgets and no
// application, so no layout loads. What a commit does before the module pages are enabled, that
// a page that does not load leaves the value, the flows and the pages as they were, and what
// switching and stop ask and cut off (with no sessions; switching_test.cc runs them on the
// engine).
#include "app/content/page_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/foundation/testing/fake_environment.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {
namespace {

using S = UiPageState;
using testing::At;

// Drives PageHost through its public calls and checks the traces they leave in one StandInHost:
// the recorded calls, the status text, the probe count and the epoch. That object serves as host
// services, page content and the three bound controls at once, so its call list keeps the order
// across them. Since the module pages are never enabled here, a commit can put any page into any
// state directly, and the tests use that as setup. They then clear the traces where needed, so
// that only the step under test is seen.
SOUI::SWindow* AddChild(SOUI::SWindow& parent, std::u16string_view name) {
  auto* child = new SOUI::SWindow();
  child->SetName(name);
  parent.InsertChild(child);
  return child;
}

// Records what the page host asks of the host and the flows, over a window tree of bare widgets.
class StandInHost : public testing::StandInHost, public PageContent {
 public:
  // content_host has to exist, or ShowPage would give up before it calls LeavePage. The other
  // widgets the page host looks up are left out, so its updates must cope with missing ones.
  StandInHost() {
    AddChild(*widgets, u"content_host");
    title = AddChild(*widgets, u"content_title");
  }
  // With `attached` false the page host sees no root window, as when the main window is detached.
  SOUI::SWindow* root() const override { return attached ? widgets.get() : nullptr; }
  void LeavePage() override { calls.push_back("leave"); }
  void EnterState(UiPage, UiPageState state) override { calls.push_back("enter " + std::string(PageStateName(state))); }

  std::unique_ptr<SOUI::SWindow> widgets = std::make_unique<SOUI::SWindow>();
  SOUI::SWindow* title = nullptr;
  bool attached = true;
  // The reply to both the switch and the stop question; false means the user declines.
  bool answer = false;
  ReportBuilder builder;
};

// Members are built in the order declared, and later ones hold references to earlier ones, so the
// order here matters.
class PageHostTest : public ::testing::Test {
 protected:
  sarnovel::testing::FakeEnvironment env_;
  ProbeHooks hooks_{env_};
  StandInHost host_;
  // The main window's switch and stop questions, answered with the host's `answer`.
  HostQuestions questions_ = [this] {
    HostQuestions questions;
    questions.confirm_module_switch = [this](UiPage, UiPage) {
      host_.calls.push_back("ask switch");
      return host_.answer;
    };
    questions.confirm_stop_scan = [this](UiPage) {
      host_.calls.push_back("ask stop");
      return host_.answer;
    };
    return questions;
  }();
  // Ready, without a session.
  PageSessions sessions_{hooks_};
  // The comma expression is there to run Adopt between the construction of sessions_ and that of
  // pages_; the bool itself carries nothing.
  const bool ready_ = (sessions_.Adopt(nullptr, nullptr), true);
  PageHost pages_{hooks_, host_, host_, sessions_, host_.builder, questions_};
  // The same device for Bind, which needs a finished pages_ and must run before the test body.
  const bool bound_ = (pages_.Bind(host_, host_, host_), true);
};

// Each case commits its starting state, wipes the traces and applies one event. An accepted event
// shows in the new state, the title and one probe; a refused one only in the status text.
TEST_F(PageHostTest, BeforeTheModulePagesAnEventOnlyStoresItsValueOrIsRefusedWithNoTrace) {
  struct Case {
    UiPageStateMachine from;
    UiPageEvent event;
    bool accepted;
    UiPageState then;
  };
  const Case cases[] = {
      {At(UiPage::Junk, S::Start), UiPageEvent::StartScan, true, S::Scanning},
      {At(UiPage::Large, S::Scanning), UiPageEvent::Cancel, true, S::Start},
      {At(UiPage::Virus, S::Report), UiPageEvent::StartClean, true, S::Cleaning},
      {At(UiPage::Junk, S::Start), UiPageEvent::ReportReady, false, S::Start},
      {At(UiPage::Duplicate, S::Cleaning), UiPageEvent::StartScan, false, S::Cleaning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PageStateName(c.from.CurrentState())) + " " + std::to_string(int(c.event)));
    ASSERT_TRUE(pages_.CommitPageState(c.from));
    host_.status.clear();
    host_.calls.clear();
    // Blanked so that a refused event can be told by the title staying empty.
    host_.title->SetWindowText(u"");
    // Compared as a difference, because the setup commit writes a probe too.
    const int probes = host_.probes;

    EXPECT_EQ(pages_.ApplyPageEvent(c.event), c.accepted);

    EXPECT_EQ(pages_.state().current, c.from.current);
    EXPECT_EQ(pages_.state().CurrentState(), c.then);
    EXPECT_TRUE(host_.calls.empty()) << "no page is loaded before the module pages are enabled";
    EXPECT_EQ(host_.probes - probes, c.accepted ? 1 : 0);
    EXPECT_EQ(host_.status, c.accepted ? u"" : u"当前状态无法执行该操作。");
    const std::u16string title(c.accepted ? GetModuleTitle(c.from.current) : std::u16string_view());
    EXPECT_EQ(std::u16string(host_.title->GetWindowText()), title);
  }
}

// The forced show gets as far as LeavePage, then LoadModulePage returns false because there is no
// application. So "leave" is recorded without an "enter", and the Report state stays.
TEST_F(PageHostTest, APageThatDoesNotLoadKeepsTheValueAndTheFlowsAreNotEntered) {
  ASSERT_TRUE(pages_.CommitPageState(At(UiPage::Large, S::Report)));
  host_.calls.clear();

  EXPECT_FALSE(pages_.ShowCurrentPage(true));
  EXPECT_EQ(host_.status, u"模块页面加载失败");
  EXPECT_EQ(host_.calls, std::vector<std::string>{"leave"});
  EXPECT_EQ(pages_.state().CurrentState(), S::Report);

  // Enabling the module pages needs the program's layouts: without them nothing is ready.
  EXPECT_FALSE(pages_.EnableModulePages());
  EXPECT_EQ(host_.status, u"模块页面资源不可用，无法加载布局。");
  EXPECT_FALSE(pages_.module_pages_ready());
  // EnableModulePages returned at its trial load, well before the self test.
  EXPECT_FALSE(pages_.self_test().attempted);
}

// Both commit and show check the root first, and EnableModulePages finds no content_host. None of
// them reaches a probe or a flow, and the current page is still the initial Junk rather than
// Virus.
TEST_F(PageHostTest, DetachedNothingIsCommittedOrShown) {
  host_.attached = false;
  const int probes = host_.probes;
  EXPECT_FALSE(pages_.CommitPageState(At(UiPage::Virus, S::Start)));
  EXPECT_FALSE(pages_.ShowCurrentPage(true));
  EXPECT_FALSE(pages_.EnableModulePages());
  EXPECT_EQ(pages_.state().current, UiPage::Junk);
  EXPECT_EQ(host_.probes, probes);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(PageHostTest, ARunningPageIsLeftOnlyAfterTheQuestionAndThenCutOffBackToStart) {
  ASSERT_TRUE(pages_.CommitPageState(At(UiPage::Large, S::Scanning)));
  host_.busy = true;
  host_.calls.clear();

  // Declining first: the page, its state and the epoch of 5 must all survive the question.
  host_.answer = false;
  EXPECT_FALSE(pages_.SwitchModule(UiPage::Junk));
  EXPECT_EQ(host_.status, u"已继续当前任务。");
  EXPECT_EQ(host_.calls, std::vector<std::string>{"ask switch"});
  EXPECT_EQ(pages_.state(), At(UiPage::Large, S::Scanning));
  EXPECT_EQ(host_.epoch, 5u);

  host_.answer = true;
  host_.calls.clear();
  // A build whose reply still holds its claim.
  ReportBuilder::Claim reply = host_.builder.TryClaim();
  // The empty job is there only to give the builder a thread, which the switch is expected to
  // join.
  ASSERT_TRUE(host_.builder.Run(ReportBuilder::Claim(), [](ReportBuilder::Claim) {}));
  EXPECT_TRUE(pages_.SwitchModule(UiPage::Junk));
  EXPECT_EQ(host_.epoch, 6u) << "the epoch is raised once, before anything is cancelled";
  EXPECT_FALSE(host_.builder.has_thread());
  // False although `reply` is still held: the switch does not wait for the reply to give up its
  // claim.
  EXPECT_FALSE(host_.builder.building());
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"ask switch", "switched to 0"}));
  EXPECT_EQ(host_.status, u"正在中断当前任务…");
  EXPECT_EQ(pages_.state().current, UiPage::Junk);
  // The page left behind is reset in its own slot, even though Junk is now the current one.
  EXPECT_EQ(pages_.state().states[size_t(UiPage::Large)], S::Start);
}

TEST_F(PageHostTest, SwitchingIsRefusedWhileAScanCancelIsPendingAndOnAPageThatIsNotSettled) {
  ASSERT_TRUE(pages_.CommitPageState(At(UiPage::Duplicate, S::Scanning)));
  host_.scan_cancel_pending = true;
  const int probes = host_.probes;
  EXPECT_FALSE(pages_.SwitchModule(UiPage::Virus));
  EXPECT_EQ(host_.status, u"正在停止扫描，请稍候再切换模块。");
  // The refusal still writes one probe, so the new status is reported.
  EXPECT_EQ(host_.probes, probes + 1);

  // Not busy, yet the page still shows a scan: nothing to interrupt, nothing to leave for.
  host_.scan_cancel_pending = false;
  EXPECT_FALSE(pages_.SwitchModule(UiPage::Virus));
  EXPECT_EQ(host_.status, u"当前操作进行中，暂时无法切换模块。");
  EXPECT_EQ(pages_.state(), At(UiPage::Duplicate, S::Scanning));
  // Neither refusal asked a question; the setup commit records no calls either, so the list was
  // never cleared.
  EXPECT_EQ(host_.calls, std::vector<std::string>{});
}

// A confirmed stop acts differently by state. In GenerateReport the page returns to Start at once
// and the epoch goes from 5 to 6; in Scanning only the cancel is sent, and page and epoch stay as
// they are. With a cancel already pending, or while cleaning, no question is asked.
TEST_F(PageHostTest, TheStopButtonAsksBeforeItCutsAScanOrAReportBuildOff) {
  struct Case {
    UiPageState state;
    bool answer;
    bool cancel_pending;
    std::vector<std::string> calls;
    UiPageState then;
    // The epoch expected afterwards: 5 when nothing was cut off, 6 when the report build was.
    uint64_t epoch;
    std::u16string status;
  };
  const Case cases[] = {
      {S::GenerateReport, false, false, {"ask stop"}, S::GenerateReport, 5, u""},
      {S::GenerateReport, true, false, {"ask stop"}, S::Start, 6, u"扫描已取消。"},
      {S::Scanning, false, false, {"ask stop"}, S::Scanning, 5, u""},
      {S::Scanning, true, false, {"ask stop", "cancel scan"}, S::Scanning, 5, u""},
      {S::Scanning, true, true, {}, S::Scanning, 5, u"正在停止扫描…"},
      {S::Cleaning, false, false, {}, S::Cleaning, 5, u"正在停止清理…"},
      {S::Report, true, false, {}, S::Report, 5, u"当前状态无法执行该操作。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PageStateName(c.state)) + (c.answer ? " yes" : " no") +
                 (c.cancel_pending ? " pending" : ""));
    ASSERT_TRUE(pages_.CommitPageState(At(UiPage::Large, c.state)));
    host_.answer = c.answer;
    host_.scan_cancel_pending = c.cancel_pending;
    // Set again on each pass, since the confirmed report build leaves it at 6.
    host_.epoch = 5;
    host_.status.clear();
    host_.calls.clear();
    const ReportBuilder::Claim reply = host_.builder.TryClaim();
    ASSERT_TRUE(host_.builder.Run(ReportBuilder::Claim(), [](ReportBuilder::Claim) {}));

    pages_.StopCurrentTask();

    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(pages_.state(), At(UiPage::Large, c.then));
    EXPECT_EQ(host_.epoch, c.epoch);
    EXPECT_EQ(host_.status, c.status);
    // Only a stopped report build joins the builder.
    EXPECT_EQ(host_.builder.has_thread(), c.epoch == 5);
    // Ends the thread in the passes where the stop left it, before the next pass calls Run.
    host_.builder.Join();
  }
}

}  // namespace
}  // namespace sarnovel::content
