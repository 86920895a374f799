// The page host on its own, over a stand-in host: a window tree of bare widgets and no
// application, so no layout loads. What a commit does before the module pages are enabled, and
// that a page that does not load leaves the value, the flows and the pages as they were.
#include "app/content/page_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/foundation/testing/fake_environment.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {
namespace {

using S = UiPageState;
using testing::At;

SOUI::SWindow* AddChild(SOUI::SWindow& parent, std::u16string_view name) {
  auto* child = new SOUI::SWindow();
  child->SetName(name);
  parent.InsertChild(child);
  return child;
}

// Records what the page host asks of the host and the flows.
class StandInHost : public PageTarget {
 public:
  StandInHost() {
    AddChild(*window, u"content_host");
    title = AddChild(*window, u"content_title");
  }
  SOUI::SWindow* root() const override { return attached ? window.get() : nullptr; }
  SOUI::SHostWnd* main_window() const override { return nullptr; }
  void SetStatusText(std::u16string_view source) override { status = std::u16string(source); }
  void WriteUiProbe() override { ++probes; }
  void LeavePage() override { calls.push_back("leave"); }
  void EnterState(UiPage, UiPageState state) override { calls.push_back("enter " + std::string(PageStateName(state))); }
  void LayoutReportPage() override { calls.push_back("layout report"); }
  ReportBinder* report_binder() const override { return nullptr; }

  std::unique_ptr<SOUI::SWindow> window = std::make_unique<SOUI::SWindow>();
  SOUI::SWindow* title = nullptr;
  bool attached = true;
  std::u16string status;
  std::vector<std::string> calls;
  int probes = 0;
};

class PageHostTest : public ::testing::Test {
 protected:
  sarnovel::testing::FakeEnvironment env_;
  TestHooks hooks_{env_};
  StandInHost host_;
  PageHost pages_{hooks_, host_, [](sessions::UiTask) { return false; }};
};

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
    host_.title->SetWindowText(u"");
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
  EXPECT_FALSE(pages_.self_test().attempted);
}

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

}  // namespace
}  // namespace sarnovel::content
