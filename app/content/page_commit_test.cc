#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "app/content/testing/host_fixture.h"
#include "app/content/testing/page_states.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

using testing::AttrWindow;
using testing::HostTest;
using S = UiPageState;

using testing::At;

// Attach and EnableModulePages are separate steps: the first binds the titles and navigation, the
// second loads the page of whichever state is stored by then.
TEST_F(HostTest, AttachFindsTheNavigationAndShowsOnlyTheTitlesUntilThePagesAreEnabled) {
  ASSERT_TRUE(MakeWindow());
  EXPECT_TRUE(host_->Attach(window_.get(), window_->GetRoot()));
  EXPECT_EQ(impl().status_text(), u"导航已就绪；模块页面待 EnableModulePages。");
  EXPECT_EQ(Find(u"content_title")->GetWindowText(true), u"垃圾文件");
  EXPECT_EQ(PageName(), u"");
  EXPECT_FALSE(host_->ModulePagesReady());

  // A commit before the pages are ready stores the value, loads nothing, and the enabling
  // shows the stored state.
  EXPECT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Start)));
  EXPECT_EQ(PageName(), u"");
  EXPECT_EQ(Find(u"content_title")->GetWindowText(true), u"病毒查杀");
  EXPECT_TRUE(host_->EnableModulePages());
  EXPECT_TRUE(host_->ModulePagesReady());
  EXPECT_EQ(PageName(), u"page_virus");
  EXPECT_EQ(impl().status_text(), u"模块页面已就绪。");
}

TEST_F(HostTest, AttachWithoutARootOrWithoutTheNavigationFails) {
  ASSERT_TRUE(MakeWindow());
  EXPECT_FALSE(host_->Attach(window_.get(), nullptr));
  EXPECT_FALSE(host_->Attach(nullptr, window_->GetRoot()));
  // A root that lacks the navigation buttons binds, but reports false.
  EXPECT_FALSE(host_->Attach(window_.get(), Find(u"content_area")));
  // Two outcomes pass: enabling is refused, or it succeeds and a page is loaded. Only a success
  // that leaves the content host empty fails.
  EXPECT_FALSE(host_->EnableModulePages() && PageName().empty());
}

TEST_F(HostTest, EventsMoveTheCurrentPageAndEachSwapLeavesOneChild) {
  ASSERT_TRUE(AttachAndEnablePages());
  EXPECT_EQ(PageName(), u"page_junk");
  struct Step {
    UiPageEvent event;
    bool accepted;
    S after;
    const char16_t* page;
  };
  // Each row starts from the state the row before it left, so the order matters. The second
  // ScanFinished is the refused one: the page is already in GenerateReport and must stay there.
  const Step steps[] = {
      {UiPageEvent::StartScan, true, S::Scanning, u"state_scanning_junk"},
      {UiPageEvent::ReportReady, true, S::Report, u"report_junk"},
      {UiPageEvent::StartClean, true, S::Cleaning, u"state_cleaning"},
      {UiPageEvent::CleanFinished, true, S::CleanComplete, u"state_clean_complete"},
      {UiPageEvent::Rescan, true, S::Scanning, u"state_scanning_junk"},
      {UiPageEvent::ScanFinished, true, S::GenerateReport, u"state_generate_report"},
      {UiPageEvent::ScanFinished, false, S::GenerateReport, u"state_generate_report"},
      {UiPageEvent::Cancel, true, S::Start, u"page_junk"},
  };
  for (const Step& step : steps) {
    // Cleared before each event, so a refusal text found afterwards was written by this event and
    // not by an earlier one.
    impl().SetStatusText(u"");
    EXPECT_EQ(impl().ApplyPageEvent(step.event), step.accepted) << int(step.event);
    EXPECT_EQ(impl().page_state().CurrentState(), step.after) << int(step.event);
    EXPECT_EQ(PageName(), step.page) << int(step.event);
    // A swap that forgot to remove the old page would leave two children here.
    EXPECT_EQ(Find(u"content_host")->GetChildrenCount(), 1u);
    if (!step.accepted) {
      EXPECT_EQ(impl().status_text(), u"当前状态无法执行该操作。");
    }
  }
}

TEST_F(HostTest, ARefusedOrUnknownEventNeitherChangesNorReloadsThePage) {
  ASSERT_TRUE(AttachAndEnablePages());
  SOUI::SWindow* page = Find(u"content_host")->GetChildren().front();
  // 10 and -1 are cast in as events the state machine does not know; Cancel is a known event that
  // the Start state refuses. All three must be handled alike.
  for (int event : {10, -1, int(UiPageEvent::Cancel)}) {
    impl().SetStatusText(u"");
    EXPECT_FALSE(impl().ApplyPageEvent(UiPageEvent(event))) << event;
    EXPECT_EQ(impl().status_text(), u"当前状态无法执行该操作。");
    // The same pointer proves that the page was not rebuilt; the page name alone would also match
    // a reloaded copy.
    EXPECT_EQ(Find(u"content_host")->GetChildren().front(), page) << "reloaded on " << event;
  }
}

// Cancel leaves Cleaning as the state, yet the commit still runs, so the page is built anew and
// its progress bar starts over.
TEST_F(HostTest, CancelInCleaningIsAcceptedAndReloadsTheCleaningPage) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Cleaning)));
  SOUI::SWindow* before = Find(u"content_host")->GetChildren().front();
  EXPECT_TRUE(impl().ApplyPageEvent(UiPageEvent::Cancel));
  EXPECT_EQ(impl().page_state().CurrentState(), S::Cleaning);
  EXPECT_EQ(PageName(), u"state_cleaning");
  // The old page may be destroyed by now, so `before` is only compared as an address and must not
  // be dereferenced.
  EXPECT_NE(Find(u"content_host")->GetChildren().front(), before);
  // The clean progress starts empty.
  EXPECT_EQ(kit::test::RectOf(*window_, u"clean_progress_fill").right,
            kit::test::RectOf(*window_, u"clean_progress_fill").left);
}

TEST_F(HostTest, AMissingLayoutKeepsThePreviousPageAndState) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().ApplyPageEvent(UiPageEvent::StartScan));
  SOUI::SWindow* scanning = Find(u"content_host")->GetChildren().front();
  // A copy of the whole state machine, so that the check below also notices a change to a page
  // that is not the current one.
  const UiPageStateMachine before = impl().page_state();
  // The fixture has no "state_found_nothing".
  EXPECT_FALSE(impl().ApplyPageEvent(UiPageEvent::NothingFound));
  EXPECT_EQ(impl().status_text(), u"模块页面加载失败");
  EXPECT_EQ(impl().page_state(), before);
  EXPECT_EQ(Find(u"content_host")->GetChildrenCount(), 1u);
  // The old page must still be the very same widget, which needs the new layout to load before the
  // old page is removed.
  EXPECT_EQ(Find(u"content_host")->GetChildren().front(), scanning);
}

// A page root whose initialisation fails.
class FailingWindow : public SOUI::SWindow {
  // It takes the plain window's class name, so once registered it is what a layout's "window"
  // element creates.
  SOUI_CLASS_NAME_EX(FailingWindow, SOUI::SWindow, u"window", SOUI::Window)
 public:
  bool InitFromXml(pugi::xml_node) override { return false; }
};

TEST_F(HostTest, AFailedInitialisationLeavesThePreviousPage) {
  ASSERT_TRUE(AttachAndEnablePages());
  SOUI::SWindow* start = Find(u"content_host")->GetChildren().front();
  // Replaces the factory for plain windows, so the next page fails while it initialises and not
  // because its layout is missing.
  app_->TplRegisterFactory<FailingWindow>(true);
  EXPECT_FALSE(impl().ApplyPageEvent(UiPageEvent::StartScan));
  // The plain window is put back before the checks, so anything created from here on is built
  // normally again.
  app_->TplRegisterFactory<SOUI::SWindow>(true);
  EXPECT_EQ(impl().page_state().CurrentState(), S::Start);
  EXPECT_EQ(Find(u"content_host")->GetChildrenCount(), 1u);
  EXPECT_EQ(Find(u"content_host")->GetChildren().front(), start);
  EXPECT_EQ(impl().status_text(), u"模块页面加载失败");
}

// Checks all four buttons for every current module, so a button left highlighted by the previous
// commit is caught. With Large current, its icon has "skin_nav_large_active" and the junk icon
// "skin_nav_junk_muted".
TEST_F(HostTest, TitlesAndNavigationFollowTheCurrentModule) {
  ASSERT_TRUE(AttachAndEnablePages());
  const char16_t* kTitles[] = {u"垃圾文件", u"大文件", u"重复文件", u"病毒查杀"};
  const char16_t* kModules[] = {u"junk", u"large", u"duplicate", u"virus"};
  for (int current = 0; current < kPageCount; ++current) {
    ASSERT_TRUE(impl().CommitPageState(At(UiPage(current), S::Start)));
    EXPECT_EQ(Find(u"content_title")->GetWindowText(true), kTitles[current]);
    EXPECT_EQ(Find(u"content_description")->GetWindowText(true), GetModuleDescription(UiPage(current)));
    EXPECT_FALSE(Find(u"status_message")->IsVisible());
    for (int p = 0; p < kPageCount; ++p) {
      const std::u16string m = kModules[p];
      const bool on = p == current;
      auto* button = dynamic_cast<AttrWindow*>(Find(u"nav_" + m));
      auto* icon = dynamic_cast<AttrWindow*>(Find(u"nav_" + m + u"_icon"));
      // A missing or differently typed widget gives null from the cast, so the test stops here
      // before either pointer is used.
      ASSERT_TRUE(button && icon);
      EXPECT_EQ(button->Last(u"skin"), on ? u"skin_nav_selected" : u"skin_nav") << current << " " << p;
      EXPECT_EQ(button->Last(u"colorText"), on ? u"@color/accent" : u"@color/text_muted");
      EXPECT_EQ(icon->Last(u"skin"), u"skin_nav_" + m + (on ? u"_active" : u"_muted"));
      EXPECT_EQ(Find(u"nav_" + m + u"_marker")->IsVisible(), on);
    }
  }
}

TEST_F(HostTest, TitlesAndStatusTextsAreTranslated) {
  ASSERT_TRUE(UseEnglish());
  ASSERT_TRUE(AttachAndEnablePages());
  EXPECT_EQ(impl().status_text(), u"Module pages are ready.");
  const char16_t* kTitles[] = {u"Junk files", u"Large files", u"Duplicate files", u"Virus scan"};
  for (int current = 0; current < kPageCount; ++current) {
    ASSERT_TRUE(impl().CommitPageState(At(UiPage(current), S::Start)));
    EXPECT_EQ(Find(u"content_title")->GetWindowText(true), kTitles[current]);
  }
  // The loop ended on the virus page, so this is that module's description.
  EXPECT_EQ(Find(u"content_description")->GetWindowText(true), u"Scan the selected folders for malware threats.");
  // Cancel is refused in Start, which brings up the translated refusal text.
  EXPECT_FALSE(impl().ApplyPageEvent(UiPageEvent::Cancel));
  EXPECT_EQ(impl().status_text(), u"This cannot be done in the current state.");
}

// The junk scanning page names the category under the path as the report tree names it, in
// the user's language.
TEST_F(HostTest, TheJunkScanningPageShowsTheCategoryTranslated) {
  ASSERT_TRUE(UseEnglish());
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Scanning)));
  sessions::NativeScanUpdate update;
  update.current_path = u"/home/user/.cache/app/blob";
  // The update carries a text key, not a readable name; the page has to look it up. The path above
  // is shown unchanged.
  update.current_group = u"Page_JunkFiles_Report_Category_ApplicationCaches";
  impl().scan_flow().ShowScanProgress(update);
  EXPECT_EQ(Find(u"scan_directory")->GetWindowText(true), u"Application cache");
  EXPECT_EQ(Find(u"scan_current_file")->GetWindowText(true), u"/home/user/.cache/app/blob");
}

TEST_F(HostTest, TheStartPageIsNarrowedToTheClientWidthLessTheSidebarUnlessMaximised) {
  struct Case {
    int scale;
    bool maximised;
    int width;  // expected width of content_host
  };
  // content_host starts 100 px (scaled) right of the client's left edge; the Start page keeps
  // 200 px (scaled) free.
  const Case cases[] = {{100, false, 800}, {150, false, 700}, {100, true, 0}};
  for (const Case& c : cases) {
    // Every case makes a new window, so the host has to let go of the previous one first.
    host_->Detach();
    ASSERT_TRUE(MakeWindow(1000));
    window_->SetScale(c.scale);
    if (c.maximised) platform::ShowWindow(window_->GetHwnd(), platform::SW_MAXIMIZE);
    // Pending messages and the layout are finished before attaching, so the page is fitted to the
    // window's final size.
    kit::test::RunUntilIdle();
    window_->UpdateNow();
    ASSERT_TRUE(host_->Attach(window_.get(), window_->GetRoot()));
    ASSERT_TRUE(host_->EnableModulePages());
    window_->UpdateNow();
    const SOUI::RECT area = kit::test::RectOf(*window_, u"content_root_host");
    const SOUI::RECT r = kit::test::RectOf(*window_, u"content_host");
    const int expected = c.maximised ? int(area.right - area.left) : c.width;
    EXPECT_EQ(r.right - r.left, expected) << c.scale << (c.maximised ? " maximised" : "");
    const SOUI::RECT page = kit::test::RectOf(*window_, u"page_junk");
    EXPECT_LE(page.right - page.left, expected);
  }
}

TEST_F(HostTest, TheReportPageLeavesRoomForTheFooterAndReportsAFailedBinding) {
  ASSERT_TRUE(AttachAndEnablePages());
  // The commit succeeds although the lists cannot bind: a failed binding shows only in the status
  // line and does not bring the previous page back.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Report)));
  EXPECT_EQ(PageName(), u"report_duplicate");
  // The fixture's duplicate page has no group tree: the page shows, the lists do not bind.
  EXPECT_EQ(impl().status_text(), u"报告列表绑定失败");
  window_->UpdateNow();
  const SOUI::RECT area = kit::test::RectOf(*window_, u"content_root_host");
  const SOUI::RECT r = kit::test::RectOf(*window_, u"content_host");
  // 68 px is the height kept free for the footer at the window's scale of 100 %.
  EXPECT_EQ(r.bottom, area.bottom - 68);
}

// Stands in for the report views: records what the host asks of them.
class RecordingBinder : public ReportBinder {
 public:
  // Kept outside the binder, because the host takes ownership of the binder and the test still has
  // to read what was recorded.
  struct Log {
    std::vector<std::pair<UiPage, std::u16string>> bound;  // page, name of the page root
    sessions::UiTaskPoster poster;
    int cleared = 0;
  };
  // `binds` is what BindReportList answers, so a test can choose between a binding that works and
  // one that fails.
  explicit RecordingBinder(Log* log, bool binds) : log_(log), binds_(binds) {}
  bool HasReport(UiPage) const override { return true; }
  bool BindReportList(UiPage page, SOUI::SWindow& page_root, const sessions::UiTaskPoster& poster) override {
    log_->bound.emplace_back(page, page_root.GetName());
    log_->poster = poster;
    return binds_;
  }
  void ClearAllReports() override { ++log_->cleared; }

 private:
  Log* log_;
  bool binds_;
};

TEST_F(HostTest, AReportPageBindsItsListThroughTheReportViewsWithTheHostsPoster) {
  RecordingBinder::Log log;
  impl().report_pages().SetBinder(std::make_unique<RecordingBinder>(&log, true));
  ASSERT_TRUE(AttachAndEnablePages());
  impl().SetStatusText(u"");
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Report)));
  ASSERT_EQ(log.bound.size(), 1u);
  EXPECT_EQ(log.bound[0], std::make_pair(UiPage::Virus, std::u16string(u"report_virus")));
  // An empty status line means that the binding succeeded; a failure would have written its text
  // here.
  EXPECT_EQ(impl().status_text(), u"");
  // The poster the views got is the host's: its tasks run on the next drain.
  bool ran = false;
  // The task is only queued by the post; it runs when the message loop drains the queue below.
  ASSERT_TRUE(log.poster([&] { ran = true; }));
  kit::test::RunUntilIdle();
  EXPECT_TRUE(ran);
  // Counted from here, because earlier page commits may have cleared reports too; shutdown must
  // add exactly one.
  const int cleared = log.cleared;
  host_->ShutdownSessions();
  EXPECT_EQ(log.cleared, cleared + 1);
  // The recorded copy outlives the sessions, but after shutdown it has to refuse tasks instead of
  // queueing them.
  EXPECT_FALSE(log.poster([] {}));
}

TEST_F(HostTest, TheReportLayoutSelfTestLoadsAndBindsTheFourReportPagesThenTheCurrentPage) {
  // The self test is a hook of the UI probe: it needs the probe switched on as well.
  env_.Set("SARNOVEL_FORCE_REPORT_LAYOUT", "1");
  env_.Set("SARNOVEL_UI_PROBE", "1");
  RecordingBinder::Log log;
  impl().report_pages().SetBinder(std::make_unique<RecordingBinder>(&log, true));
  const bool enabled = AttachAndEnablePages();
  // The switches are unset before the first ASSERT, since a failing ASSERT leaves the test at once
  // and would skip the clean-up.
  env_.Set("SARNOVEL_FORCE_REPORT_LAYOUT", std::nullopt);
  env_.Set("SARNOVEL_UI_PROBE", std::nullopt);
  ASSERT_TRUE(enabled);
  const auto& self_test = impl().page_host().self_test();
  EXPECT_TRUE(self_test.attempted);
  EXPECT_TRUE(self_test.succeeded);
  EXPECT_GE(self_test.elapsed_ms, 0);
  EXPECT_EQ(self_test.names, "junk,large,duplicate,virus");
  // One binding for each report page and no fifth: the junk page shown afterwards is in Start,
  // which has no report list to bind.
  ASSERT_EQ(log.bound.size(), 4u);
  EXPECT_EQ(log.bound[3], std::make_pair(UiPage::Virus, std::u16string(u"report_virus")));
  EXPECT_EQ(PageName(), u"page_junk");
  EXPECT_EQ(Find(u"content_host")->GetChildrenCount(), 1u);
}

TEST_F(HostTest, WithoutTheSwitchNoReportLayoutIsTried) {
  ASSERT_TRUE(AttachAndEnablePages());
  EXPECT_FALSE(impl().page_host().self_test().attempted);
  // -1 marks a self test that never ran, as a real run measures 0 ms or more.
  EXPECT_EQ(impl().page_host().self_test().elapsed_ms, -1);
}

}  // namespace
}  // namespace sarnovel::content
