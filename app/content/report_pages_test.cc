// The Report pages in the fixture host with the program's own report layouts: the shared footer,
// the select-all box, the large-file filter bar, sorting, the duplicate preview and the host's
// reaction to report commands, over built reports and over real scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_pages.h"
#include "app/content/report_views.h"
#include "app/content/testing/host_fixture.h"
#include "app/content/testing/page_states.h"
#include "app/report/testing/icon_test_support.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/testing/session_test_support.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/motions/report_check_controls.h"
#include "kit/control/image_wnd.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"

namespace sarnovel::content {
namespace {

using sessions::testing::WriteFileWithFolders;
using sessions::testing::WriteSparseFile;
using testing::HostTest;
using S = UiPageState;

constexpr uint64_t kMiB = 1ull << 20;

using testing::At;

sessions::ReportItem Item(uint64_t id, std::u16string name, uint64_t size) {
  sessions::ReportItem item;
  item.id = id;
  item.path = u"/data/" + name;
  item.name = std::move(name);
  item.size = size;
  item.size_text = FormatByteSize(size);
  return item;
}

sessions::LargeReportEntry Entry(uint64_t id, std::u16string name, uint64_t size, std::u16string type) {
  sessions::LargeReportEntry e;
  e.item = Item(id, std::move(name), size);
  e.type_text = std::move(type);
  e.modified_ticks = sessions::LocalNowTicks();
  return e;
}

// Five large files: two archives, a document, a picture and a film.
std::vector<sessions::LargeReportEntry> FiveLargeFiles() {
  return {Entry(1, u"backup.zip", 900 * kMiB, u"压缩包"), Entry(2, u"archive.7z", 300 * kMiB, u"压缩包"),
          Entry(3, u"report.pdf", 200 * kMiB, u"文档"), Entry(4, u"photo.png", 150 * kMiB, u"图片"),
          Entry(5, u"film.mkv", 700 * kMiB, u"媒体文件")};
}

std::vector<sessions::DuplicateReportGroup> TwoDuplicateGroups() {
  std::vector<sessions::DuplicateReportGroup> groups(2);
  groups[0].id = 1;
  groups[0].name = u"big.bin";
  groups[0].items = {Item(1, u"a/big.bin", 5000), Item(2, u"b/big.bin", 5000), Item(3, u"c/big.bin", 5000)};
  groups[1].id = 2;
  groups[1].name = u"small.bin";
  groups[1].items = {Item(4, u"a/small.bin", 100), Item(5, u"b/small.bin", 100)};
  for (auto& g : groups) g.RecomputeTotals();
  return groups;
}

std::vector<sessions::ReportGroup> JunkGroups() {
  sessions::ReportGroup g;
  g.id = 1'000'000'001;
  g.name = u"cache";
  g.items = {Item(1, u"one.tmp", 3000), Item(2, u"two.tmp", 4000)};
  g.RecomputeTotals();
  return {g};
}

class ReportPageTest : public HostTest {
 protected:
  void SetUp() override {
    // The program lays out in device-independent pixels.
    old_unit_ = SOUI::GetDefaultUnit();
    SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
    decoder_ = SOUI::SComMgr().CreateImgDecoder();
    render_->SetImgDecoderFactory(decoder_.get());
    // The Report layouts, skins and row templates come from the program's resources.
    program_res_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_res_->Init(brevalo_ui_bundle());
    app_->AddResProvider(program_res_.get(), nullptr);
    SOUI::RegisterReportCheckControls(*app_);
    SOUI::RegisterMotionControls(*app_);
    SOUI::SXmlDoc doc;
    if (app_->LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SOUI::SNamedColor colors;
      colors.Init(doc.root());
      SOUI::SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app_->LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins_.LoadSkins(doc.root());
    SOUI::SSkinPoolMgr::Get().PushSkinPool(&skins_);
  }
  void TearDown() override {
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
    SOUI::SSkinPoolMgr::Get().PopSkinPool(&skins_);
    SOUI::SetDefaultUnit(old_unit_);
    env_.Set("SARNOVEL_SCAN_ROOT", std::nullopt);
    env_.Set("SARNOVEL_UI_PROBE", std::nullopt);
  }
  std::u16string SkinOf(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    SOUI::ISkinObj* skin = w ? w->GetBkgndSkin() : nullptr;
    return skin ? std::u16string(skin->GetName()) : u"<none>";
  }
  ReportViews& Views() { return *static_cast<ReportViews*>(impl().report_pages().binder()); }
  // A built report of `page`, then its Report page committed.
  bool ShowBuilt(BuildResult built) {
    const UiPage page = built.module;
    Views().ReplaceReport(built);
    impl().BindReportHandlers();
    return impl().CommitPageState(At(page, S::Report));
  }
  bool ShowLarge(std::vector<sessions::LargeReportEntry> entries) {
    BuildResult b;
    b.module = UiPage::Large;
    b.large_entries = std::move(entries);
    return ShowBuilt(std::move(b));
  }
  bool ShowDuplicates(std::vector<sessions::DuplicateReportGroup> groups) {
    BuildResult b;
    b.module = UiPage::Duplicate;
    b.duplicate_groups = std::move(groups);
    return ShowBuilt(std::move(b));
  }
  bool ShowJunk(std::vector<sessions::ReportGroup> groups) {
    BuildResult b;
    b.module = UiPage::Junk;
    b.junk_tree = std::make_unique<report::ReportTreeModel>(std::move(groups));
    return ShowBuilt(std::move(b));
  }
  std::u16string Text(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    return w ? w->GetWindowText() : u"<missing>";
  }
  bool Visible(std::u16string_view name) {
    SOUI::SWindow* w = Find(name);
    return w && w->IsVisible(true);
  }
  bool CleanEnabled() {
    SOUI::SWindow* w = Find(u"button_clean");
    return w && !w->IsDisabled(true);
  }
  std::u16string SelectAllState() {
    SOUI::SWindow* w = Find(u"report_select_all");
    auto* icon = w ? w->FindChildByName2<SOUI::SReportCheckGlyph>(u"report_check_icon") : nullptr;
    return icon ? std::u16string(1, char16_t(u'0' + icon->GetCheckState())) : u"<missing>";
  }
  SOUI::SListView* LargeList() { return window_->GetRoot()->FindChildByName2<SOUI::SListView>(u"report_large_list"); }
  SOUI::SComboBox* Combo() { return window_->GetRoot()->FindChildByName2<SOUI::SComboBox>(u"combo_report_sort"); }
  // Ids of the large-file list's rows in order, and of those checked.
  std::vector<uint64_t> ListedIds() {
    std::vector<uint64_t> ids;
    for (const auto& item : Views().large()->items()) ids.push_back(item.id);
    return ids;
  }
  std::set<uint64_t> CheckedModelIds() {
    std::set<uint64_t> ids;
    for (const auto& e : Views().large_model().entries()) {
      if (e.item.checked) ids.insert(e.item.id);
    }
    return ids;
  }
  // Checks the listed row of `id` as a click on its box does.
  void CheckListed(uint64_t id) {
    const auto& items = Views().large()->items();
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
    ASSERT_NE(it, items.end());
    ASSERT_TRUE(Views().large()->SetItemChecked(int(it - items.begin()), true));
  }

  SOUI::SSkinPool skins_;
  SOUI::LayoutUnit old_unit_{};
  SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder_;
};

// With nothing checked the duplicate page keeps its total and shows no notice, while the junk
// page asks for a selection in place of the total; the clean button is off on both.
TEST_F(ReportPageTest, NothingCheckedOnTheDuplicatePageKeepsTheTotalWhereTheJunkPageAsksForASelection) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(ShowDuplicates(TwoDuplicateGroups()));
  EXPECT_EQ(PageName(), u"report_duplicate");
  EXPECT_TRUE(Visible(u"shell_report_footer"));
  EXPECT_FALSE(CleanEnabled());
  EXPECT_FALSE(Visible(u"report_notice"));
  EXPECT_TRUE(Visible(u"report_summary_total"));
  EXPECT_EQ(Text(u"report_summary_total"), u"总计：" + FormatByteSize(15200));
  EXPECT_EQ(Text(u"report_summary_size"), u"已选择 0 B");
  EXPECT_EQ(Text(u"button_clean"), u"清理");
  EXPECT_EQ(Text(u"button_rescan"), u"重新扫描");

  ASSERT_TRUE(ShowJunk(JunkGroups()));
  EXPECT_FALSE(CleanEnabled());
  EXPECT_TRUE(Visible(u"report_notice"));
  EXPECT_EQ(Text(u"report_notice"), u"请先勾选要清理的项目。");
  EXPECT_FALSE(Visible(u"report_summary_total"));

  // A check through the adapter (command 2101) refreshes the footer.
  ASSERT_TRUE(Views().junk()->model().ToggleExpandAtRow(0));
  ASSERT_TRUE(Views().junk()->model().ToggleCheckAtRow(1));
  EXPECT_TRUE(CleanEnabled());
  EXPECT_FALSE(Visible(u"report_notice"));
  EXPECT_TRUE(Visible(u"report_summary_total"));
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(3000));

  // Leaving the Report state hides the footer and gives content_host the whole area.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Junk, S::Start)));
  EXPECT_FALSE(Visible(u"shell_report_footer"));
  const SOUI::RECT area = Find(u"content_root_host")->GetWindowRect();
  EXPECT_EQ(Find(u"content_host")->GetWindowRect().bottom, area.bottom);
}

TEST_F(ReportPageTest, AFilterHidingTheCheckedRowDisablesTheCleanAndAFilterOfNothingShowsTheEmptyLabel) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
  EXPECT_EQ(PageName(), u"report_large");
  EXPECT_EQ(ListedIds(), (std::vector<uint64_t>{1, 5, 2, 3, 4}));
  CheckListed(3);  // the document
  EXPECT_EQ(CheckedModelIds(), std::set<uint64_t>{3});
  EXPECT_TRUE(CleanEnabled());
  EXPECT_EQ(Text(u"large_filter_selected_size"), FormatByteSize(200 * kMiB));
  EXPECT_EQ(SelectAllState(), u"2");

  // Archives only: the checked document is filtered out.
  impl().SetLargeFileFilter(2);
  EXPECT_EQ(ListedIds(), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(CleanEnabled());
  EXPECT_TRUE(Visible(u"report_notice"));
  EXPECT_EQ(Text(u"large_filter_selected_size"), u"0 B");
  EXPECT_EQ(Text(u"large_filter_archive_size"), FormatByteSize(1200 * kMiB));
  EXPECT_EQ(Text(u"large_filter_all_size"), FormatByteSize(2250 * kMiB));
  EXPECT_EQ(SelectAllState(), u"0");
  EXPECT_EQ(impl().status_text(), u"大文件筛选已更新");
  EXPECT_EQ(SkinOf(u"large_filter_archive"), u"skin_large_filter_selected");
  EXPECT_EQ(SkinOf(u"large_filter_all"), u"skin_large_filter");
  EXPECT_TRUE(Visible(u"report_large_list"));
  EXPECT_FALSE(Visible(u"large_filter_empty"));

  // Every file was modified now: none is older than a year.
  impl().SetLargeFileFilter(10);
  EXPECT_TRUE(ListedIds().empty());
  EXPECT_FALSE(Visible(u"large_report_toolbar"));
  EXPECT_FALSE(Visible(u"report_large_list"));
  EXPECT_TRUE(Visible(u"large_filter_empty"));
  impl().SetLargeFileFilter(0);
  EXPECT_TRUE(Visible(u"report_large_list"));
  EXPECT_FALSE(Visible(u"large_filter_empty"));
  EXPECT_EQ(CheckedModelIds(), std::set<uint64_t>{3});
}

// Three rows checked, then a filter, a sort by name under zh-CN and a combo choice: the same
// rows stay checked, the selected row stays selected, and the footer counts them.
// A real large-file scan of five files. Three rows checked, then a filter, a sort by name
// under zh-CN and a combo choice: the same rows stay checked, the selected row stays selected
// while listed, and the footer counts them.
TEST_F(ReportPageTest, ChecksAndTheSelectedRowSurviveFilteringAndSortingOfARealScan) {
  const std::string root = program_.home() + "/big";
  const struct {
    const char* name;
    uint64_t mib;
  } files[] = {{"backup.zip", 900}, {"archive.7z", 300}, {"report.pdf", 200}, {"photo.png", 150}, {"film.mkv", 700}};
  for (const auto& f : files) WriteSparseFile(root + "/" + f.name, f.mib * kMiB);
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(host_->EnableSessions());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  ASSERT_TRUE(kit::test::RunUntil(
      [&] {
        return impl().page_state().states[size_t(UiPage::Large)] == S::Report && !impl().report_builder().building();
      },
      60000));
  const auto names = [&] {
    std::vector<std::u16string> out;
    for (const auto& item : Views().large()->items()) out.push_back(item.name);
    return out;
  };
  const auto checked_names = [&] {
    std::set<std::u16string> out;
    for (const auto& item : Views().large()->items()) {
      if (item.checked) out.insert(item.name);
    }
    return out;
  };
  const auto selected_name = [&](SOUI::SListView* list) {
    const int sel = list->GetSel();
    return sel >= 0 ? Views().large()->items()[size_t(sel)].name : std::u16string(u"<none>");
  };
  ASSERT_EQ(names(),
            (std::vector<std::u16string>{u"backup.zip", u"film.mkv", u"archive.7z", u"report.pdf", u"photo.png"}));
  for (int row : {0, 1, 3}) ASSERT_TRUE(Views().large()->SetItemChecked(row, true));
  const std::set<std::u16string> checked = {u"backup.zip", u"film.mkv", u"report.pdf"};
  const uint64_t checked_size = (900 + 700 + 200) * kMiB;
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(checked_size));
  SOUI::SListView* list = LargeList();
  ASSERT_NE(list, nullptr);
  list->SetSel(1);

  impl().SetLargeFileFilter(0);
  EXPECT_EQ(selected_name(list), u"film.mkv");
  impl().SetReportSort(1, 0);  // name, ascending, in zh-CN collation
  EXPECT_EQ(names(),
            (std::vector<std::u16string>{u"archive.7z", u"backup.zip", u"film.mkv", u"photo.png", u"report.pdf"}));
  EXPECT_EQ(selected_name(list), u"film.mkv");
  impl().OnSortComboChanged(1);  // size, ascending
  EXPECT_EQ(names(),
            (std::vector<std::u16string>{u"photo.png", u"report.pdf", u"archive.7z", u"film.mkv", u"backup.zip"}));
  EXPECT_EQ(selected_name(list), u"film.mkv");
  impl().SetLargeFileFilter(2);  // archives: the film is not listed, nothing is selected
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"archive.7z", u"backup.zip"}));
  EXPECT_EQ(list->GetSel(), -1);
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(900 * kMiB));
  impl().SetLargeFileFilter(0);

  EXPECT_EQ(checked_names(), checked);
  EXPECT_EQ(Views().large()->SelectionTotals().count, 3u);
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(checked_size));
  EXPECT_EQ(Text(u"large_filter_selected_size"), FormatByteSize(checked_size));
  EXPECT_EQ(SelectAllState(), u"2");
  EXPECT_TRUE(CleanEnabled());
}

TEST_F(ReportPageTest, SortRequestsAndComboChoices) {
  ASSERT_TRUE(AttachAndEnablePages());
  // Junk and virus pages: nothing moves, only the status text says it.
  ASSERT_TRUE(ShowJunk(JunkGroups()));
  impl().SetStatusText(u"");
  impl().SetReportSort(1, 0);
  EXPECT_EQ(impl().status_text(), u"报告已排序");
  EXPECT_EQ(Views().junk()->model().GroupAtRow(0)->items[0].name, u"one.tmp");

  ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
  SOUI::SComboBox* combo = Combo();
  ASSERT_NE(combo, nullptr);
  // A freshly loaded combo (selection -1) is filled with the four choices and shows index 0.
  ASSERT_EQ(combo->GetCount(), 4);
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(combo->GetLBText(2), u"名称-降序");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(combo->GetItemData(i), i);
  const std::vector<uint64_t> by_size = ListedIds();
  for (int64_t data : {-1, 4, 1000}) {
    impl().OnSortComboChanged(data);
    EXPECT_EQ(ListedIds(), by_size) << data;
  }
  impl().OnSortComboChanged(3);
  EXPECT_EQ(ListedIds(), (std::vector<uint64_t>{2, 1, 5, 4, 3}));

  // The model keeps its order between visits; the combo shows that order when the page comes
  // back, and index 0 once a new report reset it.
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Report)));
  EXPECT_EQ(Combo()->GetCurSel(), 3);
  ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  EXPECT_EQ(ListedIds(), by_size);

  // Duplicates: the groups re-sort, the selected group stays selected in the tree.
  ASSERT_TRUE(ShowDuplicates(TwoDuplicateGroups()));
  report::DuplicateReportAdapter* dups = Views().duplicates();
  auto* tree = window_->GetRoot()->FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  impl().OnSortComboChanged(1);  // size, ascending
  EXPECT_EQ(dups->group_set().groups()[0].name, u"small.bin");
  EXPECT_EQ(dups->group_set().SelectedGroupItems().front().name, u"a/big.bin");
  EXPECT_EQ(tree->GetSel(), dups->SelectedTreeItem());
  EXPECT_EQ(dups->member_adapter()->items().size(), 3u);
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Duplicate, S::Report)));
  EXPECT_EQ(Combo()->GetCurSel(), 1);
}

// The threat list: its own footer lines, the delete button, select all, and a sort request that
// changes nothing but the status text.
TEST_F(ReportPageTest, TheThreatListShowsItsCountAndSelectionAndIgnoresSortRequests) {
  ASSERT_TRUE(AttachAndEnablePages());
  std::vector<virus::VirusReportEntry> threats(3);
  for (size_t i = 0; i < threats.size(); ++i)
    threats[i].item = Item(i + 1, u"threat" + std::u16string(1, u'a' + i), 1000 * (i + 1));
  threats[2].item.enabled = false;  // already removed
  Views().ReplaceVirusReport(threats);
  impl().BindReportHandlers();
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Virus, S::Report)));
  EXPECT_EQ(PageName(), u"report_virus");
  EXPECT_TRUE(Visible(u"report_virus_summary"));
  EXPECT_FALSE(Visible(u"report_standard_summary"));
  EXPECT_EQ(Text(u"report_threat_count"), u"威胁：3");
  EXPECT_EQ(Text(u"button_clean"), u"删除");
  EXPECT_FALSE(CleanEnabled());
  EXPECT_TRUE(Visible(u"report_notice"));
  EXPECT_FALSE(Visible(u"report_virus_selected"));
  const SOUI::RECT list = kit::test::RectOf(*window_, u"report_virus_list");
  const SOUI::RECT page = kit::test::RectOf(*window_, u"report_virus");
  EXPECT_EQ(list.top - page.top, 44);

  impl().ToggleSelectAll();
  EXPECT_EQ(SelectAllState(), u"1");
  EXPECT_TRUE(CleanEnabled());
  EXPECT_TRUE(Visible(u"report_virus_selected"));
  EXPECT_EQ(Text(u"report_virus_selected"), u"已选择：" + FormatByteSize(3000) + u" · 将永久删除");
  std::vector<uint64_t> order;
  for (const auto& item : Views().virus()->items()) order.push_back(item.id);
  impl().SetStatusText(u"");
  impl().SetReportSort(1, 0);
  impl().OnSortComboChanged(3);
  EXPECT_EQ(impl().status_text(), u"报告已排序");
  std::vector<uint64_t> after;
  for (const auto& item : Views().virus()->items()) after.push_back(item.id);
  EXPECT_EQ(after, order);
}

// The command table: item checks reach the large-file model, a check of all rows only the
// entries under the filter, the popup's choices sort without touching the footer.
TEST_F(ReportPageTest, ReportCommandsReachTheModelAndThePopupSortsWithItsDirection) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
  impl().SetLargeFileFilter(2);  // archives
  impl().ToggleSelectAll();      // the adapter raises 2103
  EXPECT_EQ(CheckedModelIds(), (std::set<uint64_t>{1, 2}));
  EXPECT_EQ(SelectAllState(), u"1");
  impl().SetLargeFileFilter(0);
  EXPECT_EQ(SelectAllState(), u"2");

  const std::u16string footer_before = Text(u"report_summary_size");
  EXPECT_EQ(footer_before, FormatByteSize(1200 * kMiB));

  // The popup holds its four choices in order; "Name" sorts by name in the popup's direction
  // and the footer stays as it was.
  std::vector<std::pair<uint32_t, std::u16string>> options;
  for (const report::SortPopupOption& o : impl().report_pages().sort_popup().options())
    options.emplace_back(o.command, o.label);
  EXPECT_EQ(options, (std::vector<std::pair<uint32_t, std::u16string>>{
                         {2111, u"Size"}, {2112, u"Name"}, {2113, u"Ascending"}, {2114, u"Descending"}}));
  ASSERT_TRUE(impl().report_pages().sort_popup().SelectCommand(report::kSortPopupByName));
  EXPECT_EQ(ListedIds(), (std::vector<uint64_t>{3, 4, 5, 1, 2}));  // name, descending
  EXPECT_EQ(Text(u"report_summary_size"), footer_before);
  ASSERT_TRUE(impl().report_pages().sort_popup().SelectCommand(report::kSortPopupAscending));
  EXPECT_EQ(ListedIds(), (std::vector<uint64_t>{2, 1, 5, 4, 3}));
}

TEST_F(ReportPageTest, AnItemCheckOnTheLargePageReachesTheModelAndOnTheJunkPageOnlyRefreshes) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
  report::LargeReportAdapter* large = Views().large();
  ASSERT_NE(large, nullptr);
  // A click on the first row's box raises 2101 with the row's id.
  ASSERT_TRUE(large->SetItemChecked(0, true));
  EXPECT_EQ(CheckedModelIds(), std::set<uint64_t>{1});
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(900 * kMiB));

  ASSERT_TRUE(ShowJunk(JunkGroups()));
  const std::set<uint64_t> before = CheckedModelIds();
  report::ReportTreeModel& junk = Views().junk()->model();
  ASSERT_TRUE(junk.ToggleExpandAtRow(0));
  ASSERT_TRUE(junk.ToggleCheckAtRow(2));
  EXPECT_EQ(CheckedModelIds(), before);  // the large-file model is not the junk page's
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(4000));
  // Partly checked: select all checks everything, then unchecks everything.
  impl().ToggleSelectAll();
  EXPECT_EQ(junk.totals().checked_items, 2u);
  EXPECT_EQ(Text(u"report_summary_size"), FormatByteSize(7000));
  impl().ToggleSelectAll();
  EXPECT_EQ(junk.totals().checked_items, 0u);
  EXPECT_FALSE(CleanEnabled());
}

TEST_F(ReportPageTest, TheDuplicatePreviewLoadsOncePerGroupAndSelectAllFollowsTheKeepOneRule) {
  auto provider = std::make_shared<sarnovel::testing::SteeredProvider>();
  provider->Set(sarnovel::testing::SolidPixels(160, 120, 0xFF336699u),
                sarnovel::testing::SolidPixels(32, 32, 0xFF000000u));
  options_.icon_provider = provider;
  ResetHost();
  ASSERT_TRUE(AttachAndEnablePages());
  // The preview reads real files: each member's path is made under the home folder.
  std::vector<sessions::DuplicateReportGroup> groups = TwoDuplicateGroups();
  for (auto& group : groups) {
    for (auto& item : group.items) {
      const std::string path = program_.home() + sessions::testing::U8(item.path);
      WriteFileWithFolders(path, std::string(size_t(item.size), 'x'));
      item.path = sessions::testing::U16(path);
    }
  }
  const std::u16string first_big = groups[0].items[0].path;
  const std::u16string first_small = groups[1].items[0].path;
  ASSERT_TRUE(ShowDuplicates(std::move(groups)));
  auto* image = window_->GetRoot()->FindChildByName2<SOUI::SImageWnd>(u"duplicate_preview_image");
  ASSERT_NE(image, nullptr);
  const auto loads = [&] {
    const std::vector<std::u16string> paths = provider->Paths();
    return std::count(paths.begin(), paths.end(), first_big) + std::count(paths.begin(), paths.end(), first_small);
  };
  EXPECT_NE(image->GetImage(), nullptr);
  EXPECT_EQ(loads(), 1);
  report::DuplicateReportAdapter* dups = Views().duplicates();
  const SOUI::HSTREEITEM first = dups->top_items()[0];
  const SOUI::HSTREEITEM second = dups->top_items()[1];
  impl().SelectDuplicateGroup(first);
  EXPECT_EQ(loads(), 1);
  impl().SelectDuplicateGroup(second);
  impl().SelectDuplicateGroup(second);
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(dups->member_adapter()->items().size(), 2u);

  // Select all keeps one copy of each file; the footer counts the checked copies.
  EXPECT_EQ(SelectAllState(), u"0");
  EXPECT_FALSE(Find(u"report_select_all")->IsDisabled(true));
  impl().ToggleSelectAll();
  EXPECT_EQ(SelectAllState(), u"1");
  EXPECT_EQ(Text(u"report_summary_size"), u"已选择 " + FormatByteSize(10100));
  EXPECT_TRUE(CleanEnabled());
  impl().ToggleSelectAll();
  EXPECT_EQ(SelectAllState(), u"0");

  // Groups of single files leave nothing to select.
  std::vector<sessions::DuplicateReportGroup> singles(1);
  singles[0].items = {Item(9, u"only.bin", 10)};
  singles[0].RecomputeTotals();
  ASSERT_TRUE(ShowDuplicates(std::move(singles)));
  EXPECT_TRUE(Find(u"report_select_all")->IsDisabled(true));
}

TEST_F(ReportPageTest, TheFooterTakesTheBottomSixtyEightPixelsScaledWithTheWindow) {
  ASSERT_TRUE(AttachAndEnablePages());
  for (int scale : {100, 150}) {
    window_->SetScale(scale);
    ASSERT_TRUE(ShowJunk(JunkGroups()));
    impl().Relayout();
    window_->UpdateNow();
    const int h = scale * 68 / 100;
    const SOUI::RECT parent = Find(u"content_root_host")->GetWindowRect();
    const SOUI::RECT footer = Find(u"shell_report_footer")->GetWindowRect();
    EXPECT_EQ(footer.bottom - footer.top, h) << scale;
    EXPECT_EQ(footer.bottom, parent.bottom) << scale;
    EXPECT_EQ(footer.left, parent.left);
    EXPECT_EQ(footer.right, parent.right);
    EXPECT_EQ(Find(u"content_host")->GetWindowRect().bottom, parent.bottom - h) << scale;
    EXPECT_EQ(impl().report_pages().figures().footer_height, h) << scale;
    EXPECT_EQ(impl().report_pages().figures().footer_visible, 1);
    EXPECT_EQ(impl().report_pages().figures().footer_has_clean, 1);
    // The clean button is drawn inside the footer.
    const SOUI::RECT clean = Find(u"button_clean")->GetWindowRect();
    EXPECT_GE(clean.top, footer.top);
    EXPECT_LE(clean.bottom, footer.bottom);
  }
}

// The chosen filter's row is drawn tinted and the others plain, at 100 and 150 %.
TEST_F(ReportPageTest, TheFilterBarDrawsTheChosenFilterTintedAtEveryScale) {
  ASSERT_TRUE(AttachAndEnablePages());
  for (int scale : {100, 150}) {
    window_->SetScale(scale);
    ASSERT_TRUE(ShowLarge(FiveLargeFiles()));
    impl().SetLargeFileFilter(2);
    const auto probe = [&](std::u16string_view name) {
      const SOUI::RECT r = kit::test::RectOf(*window_, name);
      return kit::test::PixelAt(*window_, r.left + (r.right - r.left) / 2, r.top + 2 * scale / 100);
    };
    EXPECT_EQ(probe(u"large_filter_archive"), 0xFFEFF6FFu) << scale;
    EXPECT_EQ(probe(u"large_filter_all"), 0xFFFFFFFFu) << scale;
    const SOUI::RECT row = kit::test::RectOf(*window_, u"large_filter_archive");
    EXPECT_EQ(row.bottom - row.top, 30 * scale / 100) << scale;
  }
}

TEST_F(ReportPageTest, TwoQuickRowActionsMakeOneTask) {
  ASSERT_TRUE(AttachAndEnablePages());
  impl().QueueReportItemAction(Item(1, u"threat.exe", 10));
  EXPECT_TRUE(impl().report_pages().row_action_pending());
  impl().QueueReportItemAction(Item(2, u"other.exe", 10));
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().report_pages().row_action_pending(); }, 30000));
  EXPECT_EQ(impl().report_pages().row_actions_run(), 1u);
  impl().QueueReportItemAction(Item(2, u"other.exe", 10));
  ASSERT_TRUE(kit::test::RunUntil([&] { return !impl().report_pages().row_action_pending(); }, 30000));
  EXPECT_EQ(impl().report_pages().row_actions_run(), 2u);
}

TEST(ReportRows, AGroupCountsItselfItsSubGroupsAndItsItems) {
  sessions::ReportGroup sub;
  sub.items = {Item(1, u"a", 1), Item(2, u"b", 1), Item(3, u"c", 1)};
  sessions::ReportGroup group;
  group.children = {sub, sub};
  group.items = {Item(4, u"d", 1), Item(5, u"e", 1)};
  EXPECT_EQ(CountGroupsAndItems({group}), 11u);
  EXPECT_EQ(CountGroupsAndItems({}), 0u);
}

// The rows' texts move into the records: the report and the records left to the caller must
// still carry every one of them.
TEST(ReportRows, ABuildTakesTheRowsTextsIntoTheReportAndLeavesTheRecordsToTheCaller) {
  const auto row = [](uint32_t kind, uint64_t id, std::u16string path, std::u16string name, int64_t size) {
    sessions::NativeReportRow r;
    r.row_kind = kind;
    r.row_id = id;
    r.group_id = 9;
    r.size = size;
    r.default_selected = true;
    r.texts = sessions::ReportTexts(std::move(path), std::move(name), u"Page_JunkFiles_Report_Cache",
                                    u"Page_JunkFiles_Report_Cache");
    return r;
  };
  const std::vector<sessions::NativeReportRow> rows = {
      row(SN_ROW_GROUP_HEADER, ~uint64_t{0}, u"/home/u/.cache/a-folder-name-too-long-for-any-small-string", u"", 0),
      row(SN_ROW_JUNK_FILE, 0, u"/home/u/.cache/a-folder-name-too-long-for-any-small-string/one.png", u"one.png", 10),
      row(SN_ROW_JUNK_FILE, 1, u"/home/u/.cache/two.png", u"two.png", 2048)};
  BuildResult built;
  built.module = UiPage::Junk;
  std::vector<sessions::ReportRecord> spent;
  BuildModuleReport(rows, built, &spent);
  ASSERT_EQ(spent.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(spent[i].texts, rows[i].texts) << i;
  ASSERT_TRUE(built.junk_tree);
  ASSERT_EQ(built.junk_tree->groups().size(), 1u);
  const sessions::ReportGroup& group = built.junk_tree->groups().front();
  EXPECT_EQ(group.detail, rows[0].texts.path());
  ASSERT_EQ(group.items.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(group.items[i].path, rows[i + 1].texts.path());
    EXPECT_EQ(group.items[i].name, rows[i + 1].texts.name());
    EXPECT_EQ(group.items[i].size, uint64_t(rows[i + 1].size));
  }
  EXPECT_EQ(built.row_count, 3u);
  // Without a place for them, the records go with the call and the report is the same.
  BuildResult again;
  again.module = UiPage::Junk;
  BuildModuleReport(rows, again);
  ASSERT_TRUE(again.junk_tree);
  EXPECT_EQ(again.junk_tree->groups().front().items.size(), 2u);
  EXPECT_EQ(again.junk_tree->groups().front().items[1].path, rows[2].texts.path());
}

// The old junk rows go to the caller to be freed elsewhere; a list still holding the old adapter
// finds no rows in it rather than rows freed under it.
TEST_F(ReportPageTest, AReplacedJunkReportLeavesItsRowsToTheCallerAndItsOldAdapterShowsNone) {
  const auto built = [](std::vector<sessions::ReportItem> items) {
    BuildResult b;
    b.module = UiPage::Junk;
    sessions::ReportGroup group;
    group.id = 1;
    group.items = std::move(items);
    std::vector<sessions::ReportGroup> groups;
    groups.push_back(std::move(group));
    b.junk_tree = std::make_unique<report::ReportTreeModel>(std::move(groups));
    return b;
  };
  BuildResult first = built({Item(1, u"a", 10), Item(2, u"b", 20)});
  Views().ReplaceReport(first);
  EXPECT_TRUE(!first.replaced_junk_tree || first.replaced_junk_tree->RowCount() == 0);
  SOUI::CAutoRefPtr<report::JunkReportAdapter> old(Views().junk());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->getCount(), 3);

  BuildResult second = built({Item(3, u"c", 30)});
  Views().ReplaceReport(second);
  ASSERT_TRUE(second.replaced_junk_tree);
  EXPECT_EQ(second.replaced_junk_tree->RowCount(), 3u);
  ASSERT_EQ(second.replaced_junk_tree->groups().front().items.size(), 2u);
  EXPECT_EQ(second.replaced_junk_tree->groups().front().items[1].name, u"b");
  EXPECT_EQ(old->getCount(), 0);
  ASSERT_NE(Views().junk(), old.get());
  EXPECT_EQ(Views().junk()->getCount(), 2);
}

// A rebuilt threat list keeps a check only for a row still listed that was checked and can be.
TEST(ThreatChecks, ARebuildKeepsTheChecksOfTheRowsStillListed) {
  const struct {
    const char* what;
    bool listed_before;
    bool checked_before;
    bool checkable_before;
    bool checkable_now;
    bool checked_now;  // as the new list builds it
    bool expected;
  } cases[] = {
      {"checked and still listed", true, true, true, true, false, true},
      {"unchecked and still listed", true, false, true, true, true, false},
      {"new row", false, false, false, true, true, false},
      {"not checkable now", true, true, true, false, true, false},
      {"checked but not checkable before", true, true, false, true, false, false},
  };
  std::vector<sessions::ReportItem> old_rows;
  std::vector<virus::VirusReportEntry> entries;
  uint64_t id = 1;
  for (const auto& c : cases) {
    if (c.listed_before) {
      sessions::ReportItem row = Item(id, u"old", 1);
      row.checked = c.checked_before;
      row.enabled = c.checkable_before;
      old_rows.push_back(row);
    }
    virus::VirusReportEntry entry;
    entry.item = Item(id, u"new", 1);
    entry.item.enabled = c.checkable_now;
    entry.item.checked = c.checked_now;
    entries.push_back(entry);
    ++id;
  }
  KeepThreatChecks(old_rows, entries);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entries[i].item.checked, cases[i].expected) << cases[i].what;
}

// A rebuild that throws reports false, and the old report can no longer reach the host.
TEST_F(ReportPageTest, ARebuildThatThrowsFailsAndLeavesTheOldAdapterCutOff) {
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(host_->EnableSessions());
  ASSERT_TRUE(ShowDuplicates(TwoDuplicateGroups()));
  report::DuplicateReportAdapter* before = Views().duplicates();
  Views().SetReportLanguage(u"no such language!");
  EXPECT_FALSE(impl().RebuildReport(UiPage::Duplicate));
  ASSERT_EQ(Views().duplicates(), before);
  const std::u16string footer = Text(u"report_summary_size");
  before->SetAllChecked(true);
  EXPECT_EQ(Text(u"report_summary_size"), footer);
  // The threat list is rebuilt from the virus session's threats: none yet.
  EXPECT_TRUE(impl().RebuildReport(UiPage::Virus, true));
  ASSERT_NE(Views().virus(), nullptr);
  EXPECT_TRUE(Views().virus()->items().empty());
  EXPECT_EQ(impl().report_pages().row_count(), 0u);
}

// A real large-file scan: a rebuild after a clean resets the order and the combo together.
TEST_F(ReportPageTest, ARebuildAfterACleanResetsTheOrderAndTheSortCombo) {
  const std::string root = program_.home() + "/big";
  WriteSparseFile(root + "/a.iso", 300 * kMiB);
  WriteSparseFile(root + "/b.iso", 200 * kMiB);
  WriteSparseFile(root + "/c.iso", 250 * kMiB);
  env_.Set("SARNOVEL_UI_PROBE", "1");
  env_.Set("SARNOVEL_SCAN_ROOT", root.c_str());
  ASSERT_TRUE(AttachAndEnablePages());
  ASSERT_TRUE(host_->EnableSessions());
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Start)));
  ASSERT_TRUE(impl().StartScan(UiPageEvent::StartScan, "test"));
  ASSERT_TRUE(kit::test::RunUntil(
      [&] {
        return impl().page_state().states[size_t(UiPage::Large)] == S::Report && !impl().report_builder().building();
      },
      60000));
  ASSERT_EQ(Views().large()->items().size(), 3u);
  impl().OnSortComboChanged(3);  // name, ascending
  EXPECT_EQ(Views().large()->items()[0].name, u"a.iso");
  EXPECT_EQ(Views().large()->items()[1].name, u"b.iso");
  ASSERT_TRUE(impl().RebuildReport(UiPage::Large));
  ASSERT_TRUE(impl().CommitPageState(At(UiPage::Large, S::Report)));
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  std::vector<std::u16string> names;
  for (const auto& item : Views().large()->items()) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.iso", u"c.iso", u"b.iso"}));
}

}  // namespace
}  // namespace sarnovel::content
