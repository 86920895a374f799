/*
 * Covers the row helpers from the pure functions for script class, font descriptor, marker and
 * skin name up to rows laid out in a hosted window. Most window tests host a tree, fill the row
 * through the setters and then read text, user data, rectangles or a pixel back from the widgets.
 * Some rows come from the real named templates and others from small inline layouts, where a test
 * needs a special control or has to leave widgets out. Rows are filled more than once on purpose,
 * because a second fill must undo what the first one left behind.
 */
#include "app/report/report_row_binding.h"

#include <gtest/gtest.h>

#include "app/report/icon_cache.h"
#include "app/report/icon_load_step.h"
#include "app/report/testing/icon_test_support.h"
#include "app/report/testing/rows_fixture.h"
#include "app/ui/theme/language_packages.h"
#include "kit/control/image_wnd.h"
#include "kit/testing/test_pixels.h"
#include "kit/window/controls.h"

namespace sarnovel::report {
namespace {

using SOUI::SWindow;

// A text control that counts how often its font is written.
class CountingText : public SOUI::SStatic {
  SOUI_CLASS_NAME_EX(CountingText, SOUI::SStatic, u"countingtext", SOUI::Window)
 public:
  // Counts before forwarding, and counts writes made while a layout loads too, so a font given in
  // the XML already adds one.
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    if (SOUI::EqualsNoCase(name, u"font")) ++font_writes;
    return SOUI::SStatic::SetAttribute(name, value, loading);
  }
  int font_writes = 0;
};

class RowBinding : public ::testing::Test {
 protected:
  // A 1400-px host holding one row view built from the named template.
  SWindow* Row(const char16_t* tpl) {
    app_.Host("<root><window name=\"row\" pos=\"0,0,-0,@42\"/></root>", 1400, 60);
    SWindow* row = app_.host().FindChildByName(u"row");
    EXPECT_TRUE(BuildRowView(row, tpl, {}));
    return row;
  }
  SOUI::RECT RectOf(const char16_t* name) {
    // Brings the layout up to date first, because the setters have just changed position
    // attributes and the old rectangle would be read otherwise.
    app_.host().UpdateNow();
    return kit::test::RectOf(app_.host(), name);
  }
  testing::RowsApp app_;
};

TEST_F(RowBinding, ScriptClassesAtTheRangeEdges) {
  struct Case {
    std::u16string text;
    int script;
  };
  // Most single characters sit on a range edge or right beside one: U+FF64 is outside while U+FF65
  // and U+FF9F are inside, and U+0E7F is Thai while U+0E80 is not. The strings with two scripts
  // fix the ranking of Korean over Thai over Chinese.
  const Case cases[] = {
      {u"", 0},         {u"report 2024.log", 0}, {u"\u10FF", 0},       {u"\u1100", 2},       {u"\u11FF", 2},
      {u"\uD7FF", 2},   {u"\uAC00", 2},          {u"\u0E7F", 3},       {u"\u0E80", 0},       {u"\u0E00", 3},
      {u"\uFF64", 0},   {u"\uFF65", 1},          {u"\uFF9F", 1},       {u"\u4E00", 1},       {u"\u3040", 1},
      {u"a\u4E2Db", 1}, {u"\u4E2D\uD55C", 2},    {u"\u0E01\u4E2D", 3}, {u"\u0E01\uD55C", 2}, {u"\u2E7F", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportScriptOf(c.text), c.script) << SOUI::U8(c.text);

  EXPECT_EQ(ReportFontDescriptor(0, false), u"name:default,size:14");
  EXPECT_EQ(ReportFontDescriptor(1, false), u"name:sarnovel_report_data,face:Microsoft YaHei UI,size:14");
  EXPECT_EQ(ReportFontDescriptor(2, true), u"name:sarnovel_report_data,face:Malgun Gothic,size:14,bold:1");
  EXPECT_EQ(ReportFontDescriptor(3, false), u"name:sarnovel_report_data,face:Leelawadee UI,size:14");
  // 16 for bold plus class 3 gives 0x13 in the low byte, below the letters S, N and F.
  EXPECT_EQ(ReportFontMarker(3, true), 0x534E4613u);
  EXPECT_EQ(ReportFontMarker(0, false), 0x534E4600u);
  // Ids 0 and 13 lie just outside the table and must give an empty name; 1 to 12 must not.
  for (uint32_t id = 0; id <= 13; ++id) EXPECT_EQ(ReportIconSkinName(id).empty(), id == 0 || id == 13) << id;
  EXPECT_EQ(ReportIconSkinName(12), u"skin_report_icon_warning");
  // A state outside 0 to 2 is shown as unchecked.
  EXPECT_STREQ(SOUI::U8(ReportCheckStateText(-1)).c_str(), "0");
}

TEST_F(RowBinding, TheFontIsWrittenOnlyWhenTheScriptOrBoldnessChanges) {
  // The class has to be registered before the layout is parsed, or the countingtext elements could
  // not be created.
  app_.app().TplRegisterFactory<CountingText>();
  app_.Host(
      "<root><window name=\"row\" pos=\"0,0,-0,@42\"><countingtext name=\"report_row_name\" pos=\"0,0,@200,@20\"/>"
      "<window name=\"report_row_text\" pos=\"0,0,-0,-0\"><countingtext name=\"report_row_path\" "
      "font=\"size:14,bold:1\" size=\"-2,18\"/></window></window></root>",
      400, 60);
  SWindow* row = app_.host().FindChildByName(u"row");
  auto* name = dynamic_cast<CountingText*>(row->FindChildByName(u"report_row_name"));
  auto* path = dynamic_cast<CountingText*>(row->FindChildByName(u"report_row_path"));
  const int path_writes = path->font_writes;  // the template's own
  struct Step {
    const char16_t* text;
    int writes;
  };
  // The number is the running total of font writes. The first text costs one even in class 0,
  // since the widget carries no marker yet; b.tmp and U+65E5 stay in the class before them and
  // cost nothing; Korean, Thai and the return to Latin cost one each, which ends at 5.
  const Step steps[] = {{u"a.log", 1},  {u"b.tmp", 1}, {u"\u4E2D\u6587", 2}, {u"\u65E5", 2}, {u"\uD55C\uAE00", 3},
                        {u"\u0E01", 4}, {u"x", 5}};
  for (const Step& s : steps) {
    SetRowName(row, s.text);
    EXPECT_EQ(name->font_writes, s.writes) << SOUI::U8(s.text);
    EXPECT_EQ(name->GetWindowText(true), s.text);
  }
  // The last step was plain Latin text, so the marker is back at class 0 without bold.
  EXPECT_EQ(name->GetUserData(), ReportFontMarker(0, false));
  // A bold template font stays bold.
  SetRowPath(row, u"/home/u/\u4E2D", 96);
  SetRowPath(row, u"/home/u/\u6587", 96);
  // Both paths contain Chinese, so the first call writes the font and the second finds its marker.
  // The Latin directory part does not count against the class.
  EXPECT_EQ(path->font_writes, path_writes + 1);
  EXPECT_EQ(path->GetUserData(), ReportFontMarker(1, true));
  // The font written by ApplyReportFont names another face, yet it keeps the weight that was read
  // from the template's font.
  EXPECT_GE(path->GetStateFont(0)->Weight(), 700);
  EXPECT_EQ(path->GetStateFont(0)->FamilyName(), u"Microsoft YaHei UI");
}

TEST_F(RowBinding, JunkRowsIndentByDepthAndTheTextBoxFollowsThePath) {
  struct Case {
    uint64_t depth;
    int expander, check, icon, text;
  };
  // Depth 40 is capped at 32, an indent of 960, which gives 968, 992, 1025 and 1056. The 1400-px
  // host leaves room for the text box even there, because its right edge lies 162 px from the
  // side.
  for (const Case c : {Case{0, 8, 32, 65, 96}, Case{1, 38, 62, 95, 126}, Case{40, 968, 992, 1025, 1056}}) {
    SCOPED_TRACE(c.depth);
    SWindow* row = Row(u"report_tree_item");
    PlaceRowColumns(row, c.depth);
    SetRowName(row, u"cache");
    // An empty path first: the box takes its one-line height and the path widget is hidden.
    SetRowPath(row, u"", RowTextLeft(c.depth));
    const SOUI::RECT expander = RectOf(u"report_tree_expand"), check = RectOf(u"report_row_check"),
                     icon = RectOf(u"report_row_icon");
    EXPECT_EQ(expander.left, c.expander);
    EXPECT_EQ(check.left, c.check);
    EXPECT_EQ(icon.left, c.icon);
    // Everything is centred in the 42-px row.
    EXPECT_EQ(expander.top, 13);
    // A 25-px check in a 42-px row leaves 8.5 px above it, which comes out as 9; the 24-px icon
    // has exactly 9.
    EXPECT_EQ(check.top, 9);
    EXPECT_EQ(icon.top, 9);
    SOUI::RECT box = RectOf(u"report_row_text");
    EXPECT_EQ(box.left, c.text);
    EXPECT_EQ(box.bottom - box.top, 22);  // one line of name, centred alone
    // (42 - 22) / 2.
    EXPECT_EQ(box.top, 10);
    EXPECT_FALSE(row->FindChildByName(u"report_row_path")->IsVisible());
    // The same row is filled again, now with a path, so the box must grow and the hidden widget
    // must come back.
    SetRowPath(row, u"/var/cache/x", RowTextLeft(c.depth));
    box = RectOf(u"report_row_text");
    EXPECT_EQ(box.left, c.text);
    EXPECT_EQ(box.bottom - box.top, 40);  // name over path
    // (42 - 40) / 2; the path line then starts 22 px further down, at 23.
    EXPECT_EQ(box.top, 1);
    EXPECT_TRUE(row->FindChildByName(u"report_row_path")->IsVisible());
    EXPECT_EQ(RectOf(u"report_row_path").top, 23);
  }
}

// A name is drawn in its stored order on every module's row: "bidi_<U+202E>txt.exe" drawn as it
// is reads "bidi_exe.txt", a .exe shown as a .txt.
TEST_F(RowBinding, NamesPathsAndTheirTipsAreDrawnInTheirStoredOrder) {
  const std::u16string name = u"bidi_\u202etxt.exe";
  // Holds a line break as well as the direction override, so the expected text has two
  // replacements: U+21B5 for the break and U+2B1A for the override.
  const std::u16string path = u"/tmp/two\nlines/bidi_\u202etxt.exe";
  // The name and path widgets are called the same in these five templates, so one set of setters
  // has to serve them.
  for (const char16_t* tpl : {u"report_tree_item", u"report_large_item", u"report_virus_item",
                              u"report_duplicate_member_item", u"report_list_item"}) {
    SCOPED_TRACE(SOUI::U8(tpl));
    SWindow* row = Row(tpl);
    SetRowName(row, name);
    SetRowPath(row, path, 96);
    SetRowToolTip(row, path);
    SWindow* name_text = row->FindChildByName(u"report_row_name");
    SWindow* path_text = row->FindChildByName(u"report_row_path");
    ASSERT_TRUE(name_text && path_text);
    EXPECT_EQ(name_text->GetWindowText(true), u"bidi_\u2b1atxt.exe");
    EXPECT_EQ(path_text->GetWindowText(true), u"/tmp/two\u21b5lines/bidi_\u2b1atxt.exe");
    // The tip of the name widget is the path too: SetRowToolTip gives both widgets the same text.
    EXPECT_EQ(name_text->GetToolTipText(), u"/tmp/two\u21b5lines/bidi_\u2b1atxt.exe");
    EXPECT_EQ(path_text->GetToolTipText(), u"/tmp/two\u21b5lines/bidi_\u2b1atxt.exe");
  }
}

TEST_F(RowBinding, CheckIconAndSkinsOfARow) {
  SWindow* row = Row(u"report_large_item");
  // State 2 must leave the widget checked, and disabling must reach the glyph as well as the check
  // around it. The key 7 comes back as the check's user data.
  SetRowCheck(row, 2, false, 7);
  SWindow* check = row->FindChildByName(u"report_row_check");
  SWindow* glyph = row->FindChildByName(u"report_check_icon");
  EXPECT_TRUE(check->IsChecked());
  EXPECT_TRUE(check->IsDisabled());
  EXPECT_TRUE(glyph->IsDisabled());
  EXPECT_EQ(check->GetUserData(), 7u);
  SetRowCheck(row, 0, true, 8);
  EXPECT_FALSE(check->IsChecked());
  EXPECT_FALSE(glyph->IsDisabled());

  auto* icon = dynamic_cast<SOUI::SImageWnd*>(row->FindChildByName(u"report_row_icon"));
  ASSERT_NE(icon, nullptr);
  SetRowIcon(row, 0, u"", nullptr);
  EXPECT_FALSE(icon->IsVisible());
  // The row was hidden by id 0 just before, so this also shows that a valid id makes the icon
  // visible again.
  SetRowIcon(row, 12, u"", nullptr);
  EXPECT_TRUE(icon->IsVisible());
  EXPECT_EQ(icon->GetBkgndSkin(), app_.app().GetSkin(u"skin_report_icon_warning"));
  EXPECT_NE(icon->GetBkgndSkin(), nullptr);
  EXPECT_EQ(icon->GetImage(), nullptr);

  // A file's cached icon beats the category skin.
  const auto cache = std::make_shared<ReportIconCache>();
  const std::u16string path = u"/nonexistent/report/a.txt";
  const IconCacheKey key = MakeIconCacheKey(path, 48);
  // The result is filled in by hand instead of being loaded, and its revision is tracked in the
  // cache before Commit is asked to accept it.
  IconLoadResult loaded;
  loaded.outcome = IconLoadOutcome::Loaded;
  loaded.identity.exists = true;
  loaded.revision = NextIconRevision();
  loaded.tracked = cache->TrackRevision(key, loaded.revision);
  loaded.pixels = testing::SolidPixels(48, 48, 0xFF00C000);
  ASSERT_TRUE(cache->Commit(key, loaded));
  // The entry exists by now, but without a cache argument SetRowIcon cannot see it and falls back
  // to the skin.
  SetRowIcon(row, 1, path, nullptr);
  EXPECT_EQ(icon->GetImage(), nullptr) << "no cache handed in: the skin";
  SetRowIcon(row, 1, path, cache.get());
  ASSERT_NE(icon->GetImage(), nullptr);
  const SOUI::RECT r = RectOf(u"report_row_icon");
  // Samples the middle of the icon. The committed picture has one opaque colour, so scaling it to
  // the widget's size leaves this pixel unchanged.
  const uint32_t px = kit::test::PixelAt(app_.host(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(px, 0xFF00C000u);
  // Without a cached icon the skin shows again.
  SetRowIcon(row, 1, u"/nonexistent/report/b.txt", cache.get());
  // The path b.txt was not committed, so the image left by a.txt must be cleared and the folder
  // skin of id 1 must be in place.
  EXPECT_EQ(icon->GetImage(), nullptr);
  EXPECT_EQ(icon->GetBkgndSkin(), app_.app().GetSkin(u"skin_report_icon_folder"));
}

TEST_F(RowBinding, TemplatesFallBackAndGroupsMakeTheirLines) {
  pugi::xml_document fallback;
  fallback.load_string("<window><text name=\"report_row_name\"/></window>");
  // The upper-case name must still find the resource. Its first child is report_tree_toggle,
  // whereas the fallback's is a text element, so the two cannot be mistaken for each other.
  EXPECT_STREQ(LoadRowTemplate(u"REPORT_TREE_ITEM", fallback.first_child()).first_child().name(), "report_tree_toggle");
  EXPECT_EQ(LoadRowTemplate(u"no_such_template", fallback.first_child()), fallback.first_child());
  EXPECT_EQ(LoadRowTemplate(u"", fallback.first_child()), fallback.first_child());
  for (const char16_t* tpl : {u"report_tree_item", u"report_large_item", u"report_virus_item",
                              u"report_duplicate_group_item", u"report_duplicate_member_item", u"REPORT_LIST_ITEM"}) {
    // With an empty fallback a valid node can come from the named resource alone.
    EXPECT_TRUE(LoadRowTemplate(tpl, {})) << SOUI::U8(tpl);
  }
  // A row made from a template that lacks some widgets: those it has are filled, the setters of
  // the others add nothing and leave the row as it was.
  app_.Host(
      "<root><window name=\"row\" pos=\"0,0,-0,@42\"><text name=\"report_row_name\" pos=\"0,0,@200,@20\"/>"
      "<text name=\"report_row_size\" pos=\"@200,0,@100,@20\"/></window></root>",
      400, 60);
  // This row has a name and a size widget, but no check, icon, path or expander.
  SWindow* partial = app_.host().FindChildByName(u"row");
  SetRowCheck(partial, 1, true, 0);
  SetRowIcon(partial, 1, u"", nullptr);
  SetRowPath(partial, u"/var/cache/y", 96);
  PlaceRowColumns(partial, 3);
  SetRowName(partial, u"x");
  SetNamedChildText(partial, u"report_row_size", u"1 KB");
  SetNamedChildText(partial, u"report_row_detail", u"no such widget");
  SetRowCheck(nullptr, 1, true, 0);
  // Still the two widgets from the layout: a setter that misses its widget must not create one.
  EXPECT_EQ(partial->GetChildrenCount(), 2u);
  EXPECT_EQ(partial->FindChildByName(u"report_row_name")->GetWindowText(), u"x");
  EXPECT_EQ(partial->FindChildByName(u"report_row_size")->GetWindowText(), u"1 KB");
  // PlaceRowColumns at depth 3 would indent by 90 px; the name is not one of its columns and stays
  // where the layout put it.
  EXPECT_EQ(RectOf(u"report_row_name").left, 0);

  sessions::ReportGroup g;
  g.size_text = u"1 MB";
  // The caption counts the group's items, so three default ones are enough.
  g.items.resize(3);
  EXPECT_EQ(DuplicateGroupCaption(g), u"1 MB，3 个文件");
  // Loaded after the first caption was checked, so the same group is captioned once with the
  // source format and once with the English one, where the punctuation changes as well as the
  // words.
  ASSERT_TRUE(SOUI::LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL"));
  EXPECT_EQ(DuplicateGroupCaption(g), u"1 MB, 3 files");
  // Empty text is returned as it is, without a lookup, even with a language loaded.
  EXPECT_EQ(TranslateReportText(u""), u"");
}

}  // namespace
}  // namespace sarnovel::report
