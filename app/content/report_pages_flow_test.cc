// The report pages on their own, over a stand-in host with no window: every guard of a virus
// row's delete, the queue that lets one delete wait at a time, the shown row count, and where a
// report command leads.
#include "app/content/report_pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/content/testing/page_states.h"
#include "app/content/testing/stand_in_host.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/report/sort_popup_controller.h"
#include "app/sessions/session_set.h"

namespace sarnovel::content {
namespace {

using S = UiPageState;
using testing::At;

// One threat row of each id it was given; keeps the command handler it is handed.
class StandInBinder : public ReportBinder {
 public:
  // Answering true keeps Enter from rebuilding a missing report, so it goes straight on to
  // binding; the throw stands for a report that breaks at that first look.
  bool HasReport(UiPage) const override {
    if (has_report_throws) throw std::runtime_error("broken report");
    return true;
  }
  // This binder accepts any bind, so when the tests see a bind fail, the failure comes from the
  // report pages over a host with no window, not from here.
  bool BindReportList(UiPage, SOUI::SWindow&, const sessions::UiTaskPoster&) override { return true; }
  void ClearAllReports() override { ++cleared_all; }
  void ClearReport(UiPage page) override { cleared.push_back(page); }
  // A row is found by id alone, even when it is disabled, has no path or has id 0. Refusing such
  // rows is therefore left to the code under test. The pointer points into `rows` and holds only
  // until that vector changes.
  const sessions::ReportItem* VirusRow(uint64_t item_id) const override {
    for (const sessions::ReportItem& row : rows) {
      if (row.id == item_id) return &row;
    }
    return nullptr;
  }
  void SetCommandHandler(const report::ReportChangeCallback& h) override { handler = h; }

  std::vector<sessions::ReportItem> rows;
  report::ReportChangeCallback handler;
  std::vector<UiPage> cleared;
  int cleared_all = 0;
  bool has_report_throws = false;
};

// A window-less host on the virus page's report, with idle sessions, whose user answers the
// delete question with `Ask`'s answer (none: no question installed); posted tasks wait in
// `posted`.
class StandInHost : public testing::StandInHost {
 public:
  StandInHost() {
    // These two values are the baseline that each case departs from: a virus row's delete needs
    // the virus page in its Report state, and the tests pass 7 as the matching epoch.
    page = At(UiPage::Virus, S::Report);
    epoch = 7;
    Ask([](const std::u16string&) { return true; });
  }
  // The window's delete question, each path it is asked for recorded in `asked`.
  void Ask(std::function<bool(const std::u16string&)> answer) {
    // An empty function, which is what `Ask(nullptr)` passes, removes the question altogether;
    // that differs from a question answered with false.
    if (!answer) {
      questions.confirm_permanent_delete = nullptr;
      return;
    }
    // The path is recorded before the answer runs, so a declined question still counts as asked.
    // The lambda holds `this`, so the host must stay where it was made.
    questions.confirm_permanent_delete = [this, answer = std::move(answer)](const std::u16string& path) {
      asked.push_back(path);
      return answer(path);
    };
  }

  // ReportPages keeps a reference to this object, so a later `Ask` takes effect without making the
  // pages again, and the host must outlive them.
  HostQuestions questions;
  std::vector<std::u16string> asked;
  // Which idle sessions GiveSessions hands out.
  bool with_set = true;
  bool with_virus = true;
};

// The poster refuses each task it is given, so this set cannot queue UI work behind a test's back.
std::unique_ptr<sessions::NativeSessionSet> IdleSet() {
  return std::make_unique<sessions::NativeSessionSet>([](sessions::UiTask) { return false; }, [] { return false; });
}

// Made, never started: it neither scans nor cleans.
std::unique_ptr<virus::NativeVirusSession> IdleVirus() {
  return std::make_unique<virus::NativeVirusSession>([](sessions::UiTask) { return false; },
                                                     virus::NativeVirusWorkerConfig{}, [] { return false; });
}

// Gives `sessions` the host's idle sessions, each unless the host goes without it, and leaves
// them not ready when the host's are not.
void GiveSessions(PageSessions& sessions, const StandInHost& host) {
  sessions.Adopt(host.with_set ? IdleSet() : nullptr, host.with_virus ? IdleVirus() : nullptr);
  // This has to follow Adopt: the cases that expect a clean call nothing else to make the sessions
  // ready.
  if (!host.sessions_ready) sessions.ClearReady();
}

// Size, check and enabled state keep their defaults. Row 3 is deleted in that state without being
// checked, so a row's delete does not depend on the check boxes.
sessions::ReportItem Threat(uint64_t id, std::u16string path) {
  sessions::ReportItem item;
  item.id = id;
  item.path = std::move(path);
  return item;
}

class ReportPagesFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto binder = std::make_unique<StandInBinder>();
    // The raw pointer is taken before ownership moves to the pages, and stays valid while they
    // keep this binder.
    binder_ = binder.get();
    // Row 3 can be deleted; each of the others breaks one rule only. Row 0 has a path but the
    // empty id, row 4 has an id but no path, and row 5 is disabled below.
    binder_->rows = {Threat(3, u"/home/u/threat.exe"), Threat(0, u"/home/u/zero.exe"), Threat(4, u"")};
    binder_->rows.push_back(Threat(5, u"/home/u/locked.exe"));
    binder_->rows.back().enabled = false;
    pages_.SetBinder(std::move(binder));
  }

  // Members are built in this order and destroyed in reverse, so the pages go before the host,
  // builder and sessions they refer to. Keep each member below those it takes in its initializer.
  sarnovel::testing::FakeEnvironment env_;
  StandInHost host_;
  ReportBuilder builder_;
  ProbeHooks hooks_{env_};
  PageSessions sessions_{hooks_};
  // The flag itself is not used: its initializer runs GiveSessions at the point where `sessions_`
  // exists and `pages_` does not yet.
  const bool given_ = (GiveSessions(sessions_, host_), true);
  ReportPages pages_{env_, host_, host_, sessions_, builder_, host_.questions};
  // The host also plays the clean control, which is how a started clean ends up in `host_.cleans`.
  const bool bound_ = (pages_.Bind(host_), true);
  StandInBinder* binder_ = nullptr;
};

TEST_F(ReportPagesFlowTest, AVirusRowIsDeletedOnlyWhenEveryGuardHoldsBeforeAndAfterTheQuestion) {
  struct Case {
    const char* name;
    std::function<void(StandInHost&)> setup;
    uint64_t row;
    // Read together with `cleaned`: not asked means a guard refused before the question, while
    // asked but not cleaned means the answer was no or a guard failed when checked again
    // afterwards.
    bool asked;
    bool cleaned;
  };
  const Case cases[] = {
      {"all holds", [](StandInHost&) {}, 3, true, true},
      {"the user declines", [](StandInHost& h) { h.Ask([](const std::u16string&) { return false; }); }, 3, true, false},
      {"no question installed", [](StandInHost& h) { h.Ask(nullptr); }, 3, false, false},
      {"the page left its report while asking",
       [](StandInHost& h) {
         h.Ask([&h](const std::u16string&) {
           // The page changes while the question is open and the answer is still yes, so only a
           // second look at the page state can stop the clean.
           h.page = At(UiPage::Virus, S::Start);
           return true;
         });
       },
       3, true, false},
      {"a shutdown began while asking",
       [](StandInHost& h) {
         h.Ask([&h](const std::u16string&) {
           h.stopping = true;
           return true;
         });
       },
       3, true, false},
      {"asked in an older epoch", [](StandInHost& h) { ++h.epoch; }, 3, false, false},
      {"another page", [](StandInHost& h) { h.page = At(UiPage::Junk, S::Report); }, 3, false, false},
      {"the virus page is scanning", [](StandInHost& h) { h.page = At(UiPage::Virus, S::Scanning); }, 3, false, false},
      {"shutting down", [](StandInHost& h) { h.stopping = true; }, 3, false, false},
      {"sessions not ready", [](StandInHost& h) { h.sessions_ready = false; }, 3, false, false},
      {"no sessions", [](StandInHost& h) { h.with_set = false; }, 3, false, false},
      {"no virus session", [](StandInHost& h) { h.with_virus = false; }, 3, false, false},
      {"a row not listed", [](StandInHost&) {}, 9, false, false},
      {"a row that cannot be checked", [](StandInHost&) {}, 5, false, false},
      {"a row without a path", [](StandInHost&) {}, 4, false, false},
      {"the empty row id", [](StandInHost&) {}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host;
    // The setup must run before the sessions are given out, because GiveSessions reads `with_set`,
    // `with_virus` and `sessions_ready` from the host.
    c.setup(host);
    ReportBuilder builder;
    PageSessions sessions(hooks_);
    GiveSessions(sessions, host);
    ReportPages pages(env_, host, host, sessions, builder, host.questions);
    pages.Bind(host);
    auto binder = std::make_unique<StandInBinder>();
    binder->rows = binder_->rows;
    pages.SetBinder(std::move(binder));

    // The host starts at epoch 7, so this call is current in all cases but the older-epoch one,
    // whose setup has moved the host on to 8.
    pages.OnReportItemAction(c.row, 7);

    // Comparing the whole list also proves that the question came once at most and named the path
    // of the listed row.
    EXPECT_EQ(host.asked, c.asked ? std::vector<std::u16string>{u"/home/u/threat.exe"} : std::vector<std::u16string>{});
    EXPECT_EQ(host.cleans, c.cleaned ? std::vector<uint64_t>{3} : std::vector<uint64_t>{});
  }
}

TEST_F(ReportPagesFlowTest, OneDeleteWaitsAtATimeAndRunsInTheEpochItWasAskedIn) {
  pages_.QueueReportItemAction(Threat(3, u"/home/u/threat.exe"));
  pages_.QueueReportItemAction(Threat(3, u"/home/u/threat.exe"));
  EXPECT_TRUE(pages_.row_action_pending());
  ASSERT_EQ(host_.posted.size(), 1u) << "a second click while one waits makes no task";
  host_.RunPosted();
  EXPECT_FALSE(pages_.row_action_pending());
  EXPECT_EQ(pages_.row_actions_run(), 1u);
  EXPECT_EQ(host_.cleans, std::vector<uint64_t>{3});

  // A switch between the click and its task makes the task stale: the user is not asked.
  pages_.QueueReportItemAction(Threat(3, u"/home/u/threat.exe"));
  // The task was queued in epoch 7 and now runs in epoch 8.
  ++host_.epoch;
  host_.RunPosted();
  // The counter takes in each task that ran, even a stale one that did nothing, so it reads 2
  // while `asked` stays at 1.
  EXPECT_EQ(pages_.row_actions_run(), 2u);
  EXPECT_EQ(host_.asked.size(), 1u);
  EXPECT_FALSE(pages_.row_action_pending());

  // A refused post leaves nothing waiting, so the next click is taken.
  host_.accept_posts = false;
  pages_.QueueReportItemAction(Threat(3, u"/home/u/threat.exe"));
  EXPECT_FALSE(pages_.row_action_pending());
  // Posts are accepted again, so the refusal that follows can come only from the shutdown flag.
  host_.accept_posts = true;
  host_.stopping = true;
  pages_.QueueReportItemAction(Threat(3, u"/home/u/threat.exe"));
  EXPECT_FALSE(pages_.row_action_pending()) << "nothing is queued once a shutdown began";
  EXPECT_TRUE(host_.posted.empty());
}

TEST_F(ReportPagesFlowTest, TheRowCountIsTheShownPagesAndGoesWithItsReport) {
  struct Case {
    const char* name;
    UiPage shown;
    std::function<void(ReportPages&, PageSessions&, StandInBinder&)> act;
    uint64_t rows;
  };
  const Case cases[] = {
      {"the shown page's report cleared", UiPage::Large,
       [](ReportPages& p, PageSessions&, StandInBinder&) { p.ClearModuleReport(UiPage::Large); }, 0},
      {"another page's report cleared", UiPage::Large,
       [](ReportPages& p, PageSessions&, StandInBinder&) { p.ClearModuleReport(UiPage::Junk); }, 12},
      {"every report cleared", UiPage::Junk, [](ReportPages& p, PageSessions&, StandInBinder&) { p.ClearAllReports(); },
       0},
      {"a report that cannot bind", UiPage::Duplicate,
       [](ReportPages& p, PageSessions&, StandInBinder&) { p.Enter(UiPage::Duplicate); }, 0},
      {"a report that throws", UiPage::Junk,
       [](ReportPages& p, PageSessions&, StandInBinder& b) {
         // The exception must not leave Enter; it has to end like a failed bind, with no rows
         // counted.
         b.has_report_throws = true;
         p.Enter(UiPage::Junk);
       },
       0},
      {"a virus rebuild without the engine's session", UiPage::Virus,
       [](ReportPages& p, PageSessions& s, StandInBinder&) {
         // Adopting again replaces the sessions given above, here leaving the scan set but no
         // virus session. The failed rebuild must leave the count at 12.
         s.Adopt(IdleSet(), nullptr);
         EXPECT_FALSE(p.RebuildReport(UiPage::Virus, true));
       },
       12},
      {"a file rebuild without a scan session", UiPage::Large,
       [](ReportPages& p, PageSessions& s, StandInBinder&) {
         s.Adopt(nullptr, IdleVirus());
         EXPECT_FALSE(p.RebuildReport(UiPage::Large, false));
       },
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host;
    host.page = At(c.shown, S::Report);
    ReportBuilder builder;
    PageSessions sessions(hooks_);
    GiveSessions(sessions, host);
    ReportPages pages(env_, host, host, sessions, builder, host.questions);
    pages.Bind(host);
    auto owned = std::make_unique<StandInBinder>();
    StandInBinder& binder = *owned;
    pages.SetBinder(std::move(owned));
    // A starting count other than zero tells the two outcomes apart: 0 means the action dropped
    // the count, 12 means it left it alone.
    pages.SetRowCount(12);

    c.act(pages, sessions, binder);

    EXPECT_EQ(pages.row_count(), c.rows);
  }
}

TEST_F(ReportPagesFlowTest, AReportThatCannotBindSaysSoAndClearingReachesTheBinder) {
  pages_.SetRowCount(4);
  pages_.Enter(UiPage::Virus);
  EXPECT_EQ(host_.status, u"报告列表绑定失败");

  pages_.ClearModuleReport(UiPage::Junk);
  pages_.ClearAllReports();
  // Clearing everything reaches the binder as one call of its own and not page by page, so Junk
  // stays the only entry here.
  EXPECT_EQ(binder_->cleared, std::vector<UiPage>{UiPage::Junk});
  EXPECT_EQ(binder_->cleared_all, 1);
}

TEST_F(ReportPagesFlowTest, TheSortChoicesSortAndOtherCommandsDoNot) {
  pages_.BindReportHandlers();
  ASSERT_TRUE(binder_->handler);
  struct Case {
    uint32_t code;
    bool sorts;
  };
  const Case cases[] = {
      {report::kSortPopupBySize, true},        {report::kSortPopupByName, true},
      {report::kSortPopupAscending, true},     {report::kSortPopupDescending, true},
      {report::kReportExpandedCommand, false}, {report::kReportCollapsedCommand, false},
      {report::kReportItemCommand, false},     {report::kReportAllRowsCommand, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The status text is the only trace a sort leaves in this host, so it is emptied before each
    // command to keep an earlier sort from passing for this one.
    host_.status.clear();
    binder_->handler(report::ReportCommandEvent{c.code, 3, 0, true});
    EXPECT_EQ(host_.status, c.sorts ? u"报告已排序" : u"");
  }

  // The combo's item data 0..3 on a Report page; anything else changes nothing.
  for (const int64_t data : {int64_t(-1), int64_t(4)}) {
    host_.status.clear();
    pages_.OnSortComboChanged(data);
    EXPECT_EQ(host_.status, u"") << data;
  }
  // The value 1 is a valid choice, so what stops the sort here is the Start state; the same value
  // sorts once the page is back on its report.
  host_.page = At(UiPage::Large, S::Start);
  pages_.OnSortComboChanged(1);
  EXPECT_EQ(host_.status, u"");
  host_.page = At(UiPage::Large, S::Report);
  pages_.OnSortComboChanged(1);
  EXPECT_EQ(host_.status, u"报告已排序");
}

}  // namespace
}  // namespace sarnovel::content
