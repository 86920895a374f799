// The main window's control events over the real layouts and a real content host: clicks by
// name, the sort box and the duplicate tree, and the content host's questions.
#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/sessions/local_now_ticks.h"
#include "app/shell/testing/main_window_fixture.h"
#include "app/ui/motions/report_check_controls.h"
#include "app/ui/theme/language_packages.h"
#include "app/ui/tip/dlg_tip.h"
#include "kit/testing/test_widgets.h"
#include "kit/view/scombobox.h"
#include "kit/view/streeview.h"

namespace sarnovel::shell {
namespace {

using content::UiPage;
using S = content::UiPageState;
// 1 << 20 is 1,048,576 bytes. Being 64 bits wide, it also widens the int sizes it is multiplied
// with in ShowLarge.
constexpr uint64_t kMiB = 1ull << 20;

// Sets the state of the given page only; the other pages keep the state a fresh machine gives
// them.
content::UiPageStateMachine At(UiPage page, S state) {
  content::UiPageStateMachine m;
  m.current = page;
  m.states[size_t(page)] = state;
  return m;
}

// The path is built before the name is moved from, and swapping those two lines would leave it
// without its name. A name may hold a folder: "a/big.bin" gives the path "/data/a/big.bin" and
// keeps "a/big.bin" as its name.
sessions::ReportItem Item(uint64_t id, std::u16string name, uint64_t size) {
  sessions::ReportItem item;
  item.id = id;
  item.path = u"/data/" + name;
  item.name = std::move(name);
  item.size = size;
  return item;
}

class MainWindowEventsTest : public MainWindowTest {
 protected:
  // Dereferenced without a check, so a test that opens a layout without a content host must not
  // call this or the helpers built on it.
  content::SarnovelContentHostImpl& host() { return *host_impl_; }
  S State() { return host().page_state().CurrentState(); }
  // A click event as the kit raises it; true when the window handled it and stopped it.
  bool Click(std::u16string_view name) {
    // The event is built by hand with the root as sender and only the name filled in. HandleEvent
    // goes by that name, so the test needs no widget so called in the layout.
    SOUI::EventCmd e(window_->GetRoot());
    e.nameFrom = name;
    const bool handled = window_->HandleEvent(&e);
    EXPECT_EQ(handled, !e.bubbleUp) << "a handled event bubbles no further";
    return handled;
  }
  // An unchecked downcast: it holds only while the host's binder is a ReportViews.
  content::ReportViews& Views() { return *static_cast<content::ReportViews*>(host().report_pages().binder()); }
  // Puts a finished report on its page without a scan. The data goes in first, then the handlers
  // are bound, and the page turns to Report last, so it never shows a report that is not there
  // yet. The result is taken by value because it can own a junk tree and so has to be moved in.
  bool ShowBuilt(content::BuildResult built) {
    const UiPage page = built.module;
    Views().ReplaceReport(built);
    host().BindReportHandlers();
    return host().CommitPageState(At(page, S::Report));
  }
  bool ShowLarge() {
    content::BuildResult b;
    b.module = UiPage::Large;
    // The rows are in neither name nor size order: by name they run a, b, c, by size from the
    // largest b (900 MiB), c (300), a (200).
    for (auto [id, name, size] :
         {std::tuple{1, u"b.zip", 900}, std::tuple{2, u"a.pdf", 200}, std::tuple{3, u"c.png", 300}}) {
      sessions::LargeReportEntry e;
      e.item = Item(id, name, size * kMiB);
      e.type_text = u"文档";
      // Every row is dated to the moment of the test, so none counts as old.
      e.modified_ticks = sessions::LocalNowTicks();
      b.large_entries.push_back(e);
    }
    return ShowBuilt(std::move(b));
  }
};

TEST_F(MainWindowEventsTest, ClicksReachTheHostByNameAndState) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* what;
    content::UiPageStateMachine given;
    const char16_t* name;
    std::function<void()> check;
  };
  // The inner lambda copies page and state, because it runs long after this call has returned and
  // its parameters are gone.
  const auto page_is = [this](UiPage page, S state) {
    return [this, page, state] {
      EXPECT_EQ(host().page_state().current, page);
      EXPECT_EQ(State(), state);
    };
  };
  // After a page has found nothing, a rescan starts a scan on the junk page only; the other three
  // go back to Start. The cases that do start a scan check just that the old state was left, since
  // the state reached by then is not fixed.
  const Case cases[] = {
      {"nav large", At(UiPage::Junk, S::Start), u"nav_large", page_is(UiPage::Large, S::Start)},
      {"nav duplicate", At(UiPage::Junk, S::Start), u"nav_duplicate", page_is(UiPage::Duplicate, S::Start)},
      {"nav virus", At(UiPage::Junk, S::Start), u"nav_virus", page_is(UiPage::Virus, S::Start)},
      {"nav junk", At(UiPage::Large, S::Start), u"nav_junk", page_is(UiPage::Junk, S::Start)},
      {"rescan, virus page found nothing: back to Start, no scan", At(UiPage::Virus, S::FoundNothing), u"button_rescan",
       page_is(UiPage::Virus, S::Start)},
      {"rescan, large-file page found nothing: back to its folder list", At(UiPage::Large, S::FoundNothing),
       u"button_rescan", page_is(UiPage::Large, S::Start)},
      {"rescan, duplicate page found nothing: back to its folder list", At(UiPage::Duplicate, S::FoundNothing),
       u"button_rescan", page_is(UiPage::Duplicate, S::Start)},
      {"rescan, junk page found nothing: a new scan", At(UiPage::Junk, S::FoundNothing), u"button_rescan",
       [this] { EXPECT_NE(State(), S::FoundNothing); }},
      {"rescan at Start: nothing", At(UiPage::Junk, S::Start), u"button_rescan", page_is(UiPage::Junk, S::Start)},
      {"done after a clean", At(UiPage::Junk, S::CleanComplete), u"button_done", page_is(UiPage::Junk, S::Start)},
      {"done elsewhere: nothing", At(UiPage::Junk, S::FoundNothing), u"button_done",
       page_is(UiPage::Junk, S::FoundNothing)},
      {"scan", At(UiPage::Junk, S::Start), u"button_scan", [this] { EXPECT_NE(State(), S::Start); }},
      {"clear on the junk page: nothing", At(UiPage::Junk, S::Start), u"start_clear", page_is(UiPage::Junk, S::Start)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host().CommitPageState(c.given));
    // True for the cases named "nothing" as well: the host claims its widgets' names whatever the
    // state, and the state decides only whether the click has an effect.
    EXPECT_TRUE(Click(c.name));
    c.check();
    // Whatever started ends before the next case.
    ASSERT_TRUE(kit::test::RunUntil([&] { return !host().IsBusy(); }, 60000));
  }
}

TEST_F(MainWindowEventsTest, TheFolderButtonsOfTheStartPages) {
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(host().CommitPageState(At(UiPage::Large, S::Start)));
  // Empties whatever list the page opened with, so that the counts below start from zero.
  EXPECT_TRUE(Click(u"start_clear"));
  EXPECT_TRUE(host().scan_flow().folders().Folders(UiPage::Large).empty());
  for (int i = 0; i < 5; ++i) {
    // The folder dialog's answer has to be scripted before the click that opens it. The letter
    // comes from 'a' + i, so five rounds give foldera to foldere.
    desktop_.ScriptFolder(u"/data/folder" + std::u16string(1, char16_t(u'a' + i)));
    EXPECT_TRUE(Click(u"start_add_folder"));
  }
  ASSERT_EQ(host().scan_flow().folders().Folders(UiPage::Large).size(), 5u);
  // A sixth row does not exist: the list stays as it is and the rows are refreshed.
  EXPECT_TRUE(Click(u"start_remove_6"));
  EXPECT_EQ(host().scan_flow().folders().Folders(UiPage::Large).size(), 5u);
  // Rows are numbered from one: removing row 1 takes out foldera, and folderb moves to the front.
  EXPECT_TRUE(Click(u"start_remove_1"));
  EXPECT_EQ(host().scan_flow().folders().Folders(UiPage::Large).front(), u"/data/folderb");
  EXPECT_EQ(host().scan_flow().folders().Folders(UiPage::Large).size(), 4u);
  EXPECT_TRUE(Click(u"start_clear"));
  // Six listed: the seventh asks nothing of the folder dialog but tells the user, in the
  // window's own words.
  for (int i = 0; i < 6; ++i) {
    desktop_.ScriptFolder(u"/data/f" + std::u16string(1, char16_t(u'a' + i)));
    // The result is not looked at here; the count of six after the loop shows that each click
    // added its folder.
    Click(u"start_add_folder");
  }
  ASSERT_EQ(host().scan_flow().folders().Folders(UiPage::Large).size(), 6u);
  // Forgets earlier questions, so the single one counted below belongs to the seventh click.
  questions_.clear();
  EXPECT_TRUE(Click(u"start_add_folder"));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].first, u"确认");
  EXPECT_EQ(questions_[0].second, u"");
  EXPECT_EQ(questions_[0].line, u"最多显示 6 个扫描文件夹；请先移除一个文件夹。");
}

// The junk page's select all lies above the tree, over no row, and a click on it checks every
// row and a second one clears them, as on the other report pages.
TEST_F(MainWindowEventsTest, TheJunkPagesSelectAllChecksEveryRowAndCoversNone) {
  ASSERT_EQ(Open(), 0);
  // The checks below need a window on the screen with its widgets laid out; it is shown without
  // taking the focus.
  pw::ShowWindow(hwnd(), pw::SW_SHOWNOACTIVATE);
  sessions::ReportGroup group;
  group.id = 1'000'000'001;
  group.name = u"cache";
  group.items = {Item(1, u"one.tmp", 3000), Item(2, u"two.tmp", 4000), Item(3, u"three.tmp", 5000)};
  // The items were assigned directly, so the group's totals are stale until this runs. It must
  // come before the model is made, because the model is built from a copy of the group.
  group.RecomputeTotals();
  content::BuildResult b;
  b.module = UiPage::Junk;
  b.junk_tree = std::make_unique<report::ReportTreeModel>(std::vector<sessions::ReportGroup>{group});
  ASSERT_TRUE(ShowBuilt(std::move(b)));
  kit::test::RunUntilIdle();
  // Pending messages are worked off and the window is updated before any rectangle is read;
  // otherwise the positions could be those from before the report was shown.
  window_->UpdateNow();
  SOUI::SWindow* all = window_->GetRoot()->FindChildByName(u"report_select_all");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(all->IsVisible(true));
  EXPECT_FALSE(all->IsDisabled(true));
  const SOUI::RECT box = all->GetWindowRect();
  const SOUI::RECT tree = kit::test::RectOf(*window_, u"report_junk_tree");
  // An empty tree rectangle would make the overlap check that follows worthless, so its height is
  // checked first.
  EXPECT_GT(tree.bottom - tree.top, 0);
  // Two rectangles are apart when one lies wholly beyond the other on at least one of the four
  // sides. Edges that merely touch count as apart.
  EXPECT_TRUE(box.bottom <= tree.top || box.top >= tree.bottom || box.right <= tree.left || box.left >= tree.right)
      << "the select all lies over the tree's rows";

  const report::ReportTreeModel& model = Views().junk()->model();
  // Three, not four: the group's own row is not counted as an item. This also proves there is
  // something to check, so the zero below means unchecked and not empty.
  ASSERT_EQ(model.totals().enabled_items, 3u);
  EXPECT_EQ(model.totals().checked_items, 0u);
  // This is the kit's click on the widget itself, not the fixture's Click, which hands the window
  // a made-up event. It therefore also covers the way from the widget to HandleEvent.
  ASSERT_TRUE(kit::test::Click(*window_, u"report_select_all"));
  EXPECT_EQ(model.totals().checked_items, 3u);
  auto* glyph = all->FindChildByName2<SOUI::SReportCheckGlyph>(u"report_check_icon");
  ASSERT_NE(glyph, nullptr);
  // State 1 is the full check mark, shown here with three of three items checked.
  EXPECT_EQ(glyph->GetCheckState(), 1);
  ASSERT_TRUE(kit::test::Click(*window_, u"report_select_all"));
  EXPECT_EQ(model.totals().checked_items, 0u);
}

TEST_F(MainWindowEventsTest, TheReportPageControls) {
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(ShowLarge());
  // The thirteen filters, in order.
  const char16_t* filters[] = {u"large_filter_all",         u"large_filter_selected",   u"large_filter_archive",
                               u"large_filter_document",    u"large_filter_image",      u"large_filter_media",
                               u"large_filter_other",       u"large_filter_huge",       u"large_filter_medium",
                               u"large_filter_small",       u"large_filter_older_year", u"large_filter_older_month",
                               u"large_filter_within_month"};
  // A filter's place in the array is its LargeReportFilter value. Counting down ends on code 0,
  // large_filter_all, so all three rows are listed again for the select all test that follows;
  // counting up would leave the last filter in force.
  for (int code = 12; code >= 0; --code) {
    EXPECT_TRUE(Click(filters[code]));
    EXPECT_EQ(Views().large_model().filter, sessions::LargeReportFilter(code)) << code;
  }
  // Select all checks every row, a second click clears them.
  EXPECT_TRUE(Click(u"report_select_all"));
  size_t checked = 0;
  for (const auto& e : Views().large_model().entries()) checked += e.item.checked ? 1 : 0;
  EXPECT_EQ(checked, 3u);
  EXPECT_TRUE(Click(u"report_select_all"));
  for (const auto& e : Views().large_model().entries()) EXPECT_FALSE(e.item.checked);

  // The sort box: item data 0..3 only, no negative selection, only in Report.
  auto* combo = window_->GetRoot()->FindChildByName2<SOUI::SComboBox>(u"combo_report_sort");
  ASSERT_NE(combo, nullptr);
  // Hands the window a selection event for an index without moving the box's own selection. The
  // event counts as handled even when the choice is then ignored, so the model has to be checked
  // separately.
  const auto choose = [&](int index) {
    SOUI::EventCBSelChange e(combo, index);
    e.nameFrom = u"combo_report_sort";
    EXPECT_TRUE(window_->HandleEvent(&e));
  };
  // The entry is looked up by its text, so the test does not depend on its place in the list. If
  // it is missing, the index stays -1 and the assertion stops the test.
  int name_ascending = -1;
  for (int i = 0; i < combo->GetCount(); ++i) {
    if (combo->GetLBText(i) == u"名称-升序") name_ascending = i;
  }
  ASSERT_GE(name_ascending, 0);
  choose(name_ascending);
  // Sort key 1 is the name and 0 the size; the direction is held apart from the key, with 1 for
  // descending.
  EXPECT_EQ(Views().large_model().sort_key(), 1u);
  EXPECT_EQ(Views().large_model().descending(), 0u);
  choose(0);  // size, descending
  EXPECT_EQ(Views().large_model().sort_key(), 0u);
  EXPECT_EQ(Views().large_model().descending(), 1u);
  // Position -1 appends the entry, the next -1 gives it no icon, and 7 is its item data. The
  // returned index is valid, so only the data can make the host refuse it.
  const int odd = combo->InsertItem(-1, u"odd", -1, 7);
  choose(odd);
  choose(-1);
  EXPECT_EQ(Views().large_model().sort_key(), 0u) << "data outside 0..3 and no selection change nothing";
}

TEST_F(MainWindowEventsTest, TheDuplicateTreeSelectsGroupRowsOnly) {
  ASSERT_EQ(Open(), 0);
  content::BuildResult b;
  b.module = UiPage::Duplicate;
  b.duplicate_groups.resize(2);
  // Two groups of two copies each, because a selection can only be seen to move when there is more
  // than one group row.
  b.duplicate_groups[0].id = 1;
  b.duplicate_groups[0].name = u"big.bin";
  b.duplicate_groups[0].items = {Item(1, u"a/big.bin", 5000), Item(2, u"b/big.bin", 5000)};
  b.duplicate_groups[1].id = 2;
  b.duplicate_groups[1].name = u"small.bin";
  b.duplicate_groups[1].items = {Item(3, u"a/small.bin", 100), Item(4, u"b/small.bin", 100)};
  // As with the junk group, totals must be worked out from the items before the groups are moved
  // into the report.
  for (auto& g : b.duplicate_groups) g.RecomputeTotals();
  ASSERT_TRUE(ShowBuilt(std::move(b)));
  report::DuplicateReportAdapter* dups = Views().duplicates();
  ASSERT_NE(dups, nullptr);
  auto* tree = window_->GetRoot()->FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree");
  ASSERT_NE(tree, nullptr);
  // The children of the root are the group rows, so the first child and its next sibling are the
  // two groups. An item of 0 means there is none, hence the assertion on the second.
  const SOUI::HSTREEITEM first = dups->GetFirstChildItem(SOUI::ITEM_ROOT);
  const SOUI::HSTREEITEM second = dups->GetNextSiblingItem(first);
  ASSERT_NE(second, 0u);
  // Raises the tree's selection event with no old item and the given new one. The window reports
  // it handled in every case here, including the items that select nothing.
  const auto select = [&](SOUI::HSTREEITEM item) {
    SOUI::EventTVSelChanged e(tree, 0, item);
    e.nameFrom = u"report_duplicate_tree";
    EXPECT_TRUE(window_->HandleEvent(&e));
  };
  // The second group goes first, so that a selection resting on the first row by default could not
  // pass for a working one. Item 0 and the root then have to leave it where it is, and choosing
  // the first group shows that it can still move.
  select(second);
  EXPECT_EQ(dups->SelectedTreeItem(), second);
  select(0);
  select(SOUI::ITEM_ROOT);
  EXPECT_EQ(dups->SelectedTreeItem(), second);
  select(first);
  EXPECT_EQ(dups->SelectedTreeItem(), first);
}

TEST_F(MainWindowEventsTest, AnUnnamedSourceIsNotHandledAndWithoutAHostOnlyTheWindowActs) {
  ASSERT_EQ(Open(u"LAYOUT:main_no_root"), 0);
  ASSERT_EQ(window_->content_host(), nullptr);
  // An event without a name goes straight to the base class, while the unknown name below is first
  // offered to the window's buttons and the content handler. Both end unhandled and bubble on.
  EXPECT_FALSE(Click(u""));
  EXPECT_FALSE(Click(u"some_other_button"));
  // The content handler is called with a null host here and still claims these names, so a click
  // on them does not bubble any further.
  for (const char16_t* name :
       {u"nav_virus", u"button_scan", u"button_stop", u"button_clean", u"button_rescan", u"button_done",
        u"start_add_folder", u"start_clear", u"start_remove_3", u"report_select_all", u"large_filter_all"}) {
    EXPECT_TRUE(Click(name)) << "handled, though nothing happens";
  }
  EXPECT_TRUE(Click(u"button_check_engine"));
  // The whole list is compared, so the engine check must log its entry and then its reason for
  // stopping, in that order and nothing else.
  EXPECT_EQ(Events("ui.check_engine"),
            (std::vector<std::string>{"INFO ui.check_engine_entered content_present=false sessions_ready=false",
                                      "WARN ui.check_engine_skipped reason=content_missing"}));
  pw::ShowWindow(hwnd(), pw::SW_SHOW);
  // OnClick sends the system command rather than posting it, so the window's state can be read
  // right after the click.
  EXPECT_TRUE(Click(u"btn_max"));
  EXPECT_TRUE(pw::IsZoomed(hwnd()));
  EXPECT_TRUE(Click(u"btn_restore"));
  EXPECT_FALSE(pw::IsZoomed(hwnd()));
  EXPECT_TRUE(Click(u"btn_min"));
  EXPECT_TRUE(pw::IsIconic(hwnd()));
  // The scripted answer is the second button, the one that declines. The list is cleared so that
  // only the closing question is counted.
  answers_ = {2};
  questions_.clear();
  EXPECT_TRUE(Click(u"btn_close"));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].line, u"是否关闭客户端?");
}

// The questions through the real tip dialog (the maker's layout), translated into English.
class ConfirmationTest : public MainWindowEventsTest {
 protected:
  // The provider is added first because the language package is loaded from the resources. With
  // real_tips_ set, questions open the real dialog instead of being recorded by the fixture. The
  // provider is kept in a member so that a test can take it away again.
  ConfirmationTest() {
    maker_res_ = Provider(shell_maker_bundle());
    app_->AddResProvider(maker_res_.get());
    app_->SetTranslator(SOUI::SComMgr().CreateTranslator().get());
    EXPECT_TRUE(SOUI::LoadLanguagePackage(u"en", u"LANG", u"en", u"LANGGLOBAL"));
    real_tips_ = true;
  }
  // Runs `ask` while the dialog that opens is looked at and ended with `button`.
  template <typename Ask>
  auto AskAndPress(const char16_t* button, Ask ask, std::vector<std::u16string>* texts) {
    // Queued before ask() runs, because ask() does not return until its dialog has ended; the step
    // runs inside the dialog's own message loop. The vector must therefore outlive the call.
    driver_.Then([this, button, texts] {
      const auto& dialogs = ParentWindowRegistry::Instance().dialogs();
      // The last dialog on the stack is the one just opened. The cast gives null when that is some
      // other kind of dialog.
      auto* tip = dialogs.empty() ? nullptr : dynamic_cast<SOUI::SDlgTipChina*>(dialogs.back());
      ASSERT_NE(tip, nullptr);
      // The order of the collected texts is fixed: the lines of the message, then the title, the
      // first button and the second. A button that is missing and one that is hidden both read
      // "<hidden>".
      for (const SOUI::TipTextRun& run : tip->runs()) texts->push_back(std::u16string(run.text));
      for (const char16_t* name : {u"title_name", u"btn_ok", u"btn_no"}) {
        SOUI::SWindow* w = tip->FindChildByName(name);
        texts->push_back(w != nullptr && w->IsVisible(true) ? std::u16string(w->GetWindowText()) : u"<hidden>");
      }
      EXPECT_TRUE(kit::test::Click(*tip, button));
    });
    return ask();
  }
  SOUI::CAutoRefPtr<SOUI::SResProviderPE> maker_res_;
  SOUI::testing::LoopDriver driver_;
};

TEST_F(ConfirmationTest, OnlyTheFirstButtonSaysYes) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* what;
    std::function<bool()> ask;
    std::vector<std::u16string> texts;  // the lines, the title, the two buttons
  };
  // The window asks in Chinese and the dialog must show the English of the language package,
  // except for the file names, which stay as given. Each kind of line break becomes one mark, and
  // "\r\n" counts as a single break: "a\r\nb" shows one mark between a and b, not two.
  const Case cases[] = {
      {"page switch",
       [this] { return window_->ConfirmPageSwitch(UiPage::Junk, UiPage::Large); },
       {u"A task is in progress. Leaving this page will interrupt it. Switch anyway?", u"Notice", u"Switch",
        u"Cancel"}},
      {"stop scan",
       [this] { return window_->ConfirmStopScan(UiPage::Junk); },
       {u"Are you sure you want to stop the scan?", u"Notice", u"Stop", u"Continue"}},
      {"permanent delete",
       [this] { return window_->ConfirmPermanentDelete(u"3 个文件"); },
       {u"Are you sure you want to permanently delete the selected files?", u"3 个文件", u"Notice", u"Delete",
        u"Cancel"}},
      // A name's breaks are drawn as its report row draws them, on one line.
      {"permanent delete of a name with breaks",
       [this] { return window_->ConfirmPermanentDelete(u"/tmp/evil\n.exe\r\nx\u2028y\rz"); },
       {u"Are you sure you want to permanently delete the selected files?", u"/tmp/evil\u21B5.exe\u21B5x\u21B5y\u21B5z",
        u"Notice", u"Delete", u"Cancel"}},
      // ... and in its stored order: "bidi_<U+202E>txt.exe" drawn as it is reads "bidi_exe.txt".
      {"permanent delete of a name with a bidi control",
       [this] { return window_->ConfirmPermanentDelete(u"/tmp/bidi_\u202etxt.exe"); },
       {u"Are you sure you want to permanently delete the selected files?", u"/tmp/bidi_\u2b1atxt.exe", u"Notice",
        u"Delete", u"Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each question is asked three times, once per way of ending it. Closing the dialog by its
    // corner button has to count as a no, just like the second button.
    for (auto [button, yes] :
         {std::pair{u"btn_ok", true}, std::pair{u"btn_no", false}, std::pair{u"btn_close", false}}) {
      // Made anew for each press, since AskAndPress only appends.
      std::vector<std::u16string> texts;
      EXPECT_EQ(AskAndPress(button, c.ask, &texts), yes);
      EXPECT_EQ(texts, c.texts);
    }
  }
  // A notice has one button; a line given as it is (the host's own translated lines) follows.
  const struct {
    const char* what;
    std::function<void()> tell;
    std::vector<std::u16string> texts;
  } notices[] = {
      {"folder limit",
       [this] { window_->NotifyFolderLimit(); },
       {u"At most 6 scan folders can be listed; remove a folder first.", u"Notice", u"OK", u"<hidden>"}},
      {"refused folders",
       [this] { window_->NotifyRefusedFolders(u"The folder does not exist: /data/gone"); },
       {u"These folders cannot be scanned and were skipped this time:", u"The folder does not exist: /data/gone",
        u"Notice", u"OK", u"<hidden>"}},
      {"a notice in the host's words",
       [this] { window_->Notify(u"The limit of open files, 20, may be too low. Raise it and scan again."); },
       {u"The limit of open files, 20, may be too low. Raise it and scan again.", u"Notice", u"OK", u"<hidden>"}},
      {"address unset",
       [] { TellAddressUnset(AskTip); },
       {u"No web address is set for this item.", u"Notice", u"OK", u"<hidden>"}},
  };
  // Only the first button is pressed, as the second is hidden in a notice. The last entry passes
  // AskTip directly and does not go through the window.
  for (const auto& n : notices) {
    SCOPED_TRACE(n.what);
    std::vector<std::u16string> texts;
    AskAndPress(
        u"btn_ok",
        [&n] {
          n.tell();
          return true;
        },
        &texts);
    EXPECT_EQ(texts, n.texts);
  }
}

TEST_F(ConfirmationTest, ADialogThatCannotBeCreatedAnswersNo) {
  ASSERT_EQ(Open(), 0);
  // Without the tip layout the dialog cannot be built.
  app_->RemoveResProvider(maker_res_.get());
  // The questions compare the answer with 1, so a dialog that never appeared counts as a refusal:
  // nothing is deleted and no page is left without the user's consent.
  EXPECT_FALSE(window_->ConfirmPermanentDelete(u"x"));
  EXPECT_FALSE(window_->ConfirmPageSwitch(UiPage::Junk, UiPage::Virus));
}

}  // namespace
}  // namespace sarnovel::shell
