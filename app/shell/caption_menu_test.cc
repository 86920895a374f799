// The caption menu over the program's menu resources: its items, the language submenu with
// faces that cover each native name, the probe document, and the probe switches.
#include "app/shell/caption_menu.h"

#include "app/shell/testing/main_window_fixture.h"
#include "app/ui/menu/smenuex2.h"
#include "kit/popup/menu_placement.h"
#include "kit/render/font_alias.h"
#include "kit/testing/test_widgets.h"
#include "platform/win/input_state.h"
#include "platform/win/monitor.h"

namespace sarnovel::shell {
namespace {

using SOUI::SMenuEx2;

// The opaque forms of "#0F7FC4" and "#111827", which StyleMenuItem gives to the selected item and
// to the others; a change of colour there must be made here too.
constexpr SOUI::COLORREF kSelectedColour = SOUI::RGBA(0x0F, 0x7F, 0xC4, 0xFF);
constexpr SOUI::COLORREF kPlainColour = SOUI::RGBA(0x11, 0x18, 0x27, 0xFF);

// A file that can't be opened reads as an empty string, so the text searches on it fail instead of
// the read itself.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shared ground for the menu tests: the menu's control types are registered before a menu is
// loaded, and the default font aliases are loaded again after each test.
class CaptionMenuTest : public MainWindowTest {
 protected:
  CaptionMenuTest() { SOUI::RegisterMenuControls(*app_); }
  // The aliases are shared by the whole process and one test replaces them. Without this reload
  // later tests would resolve faces through that test's file.
  ~CaptionMenuTest() override { SOUI::FontAliases::Get().Load(SOUI::DefaultFontAliasFile()); }
  std::unique_ptr<SMenuEx2> MainMenu() {
    auto menu = std::make_unique<SMenuEx2>();
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't be used in a
    // function that returns the menu.
    EXPECT_TRUE(menu->LoadMenu(u"SMENUEX:menu_caption_ovs"));
    return menu;
  }
  static std::vector<int> Ids(SMenuEx2& menu) {
    std::vector<int> ids;
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i)
      ids.push_back(menu.GetMenuItem(UINT(i), SOUI::MF_BYPOSITION)->GetID());
    return ids;
  }
  // Reads the face just as the probe document does, from the font of state 0, and gives an empty
  // string when the item has none.
  static std::u16string FaceOf(SOUI::SWindow* item) {
    SOUI::CAutoRefPtr<SOUI::IFont> font = item->GetStateFont(0);
    return font ? std::u16string(font->FamilyName()) : u"";
  }
  std::string ProbePath() const { return program_.root() + "/" + kMenuProbeFile; }
};

TEST_F(CaptionMenuTest, TheMenuListsItsCommandsAndTheTwentyLanguagesInTheirOwnScripts) {
  ASSERT_EQ(Open(), 0);
  auto menu = MainMenu();
  SMenuEx2* submenu = AddLanguageSubmenu(env_, *menu, u"语言");
  ASSERT_NE(submenu, nullptr);
  // The order is that of the menu, not of the numbers. The language item comes last because it is
  // appended to the loaded menu.
  EXPECT_EQ(Ids(*menu), (std::vector<int>{1, 4, 3, kLanguageMenuItemId}));
  EXPECT_EQ(menu->GetMenuItem(kLanguageMenuItemId)->GetWindowText(), u"语言");

  std::vector<int> table_ids;
  for (const UiLanguageEntry& row : UiLanguageTable()) table_ids.push_back(row.id);
  ASSERT_EQ(table_ids.size(), 20u);
  EXPECT_EQ(Ids(*submenu), table_ids);
  // Nothing has been chosen yet, so the system default is the stored language; the loop below
  // expects the check mark and the selected colour on that row alone.
  EXPECT_EQ(GetSelectedLanguageId(env_), kSystemDefaultLanguageId);
  for (const UiLanguageEntry& row : UiLanguageTable()) {
    SCOPED_TRACE(pw::Utf16ToUtf8Lossless(row.label));
    SOUI::SMenuExItem2* item = submenu->GetMenuItem(UINT(row.id));
    ASSERT_NE(item, nullptr);
    const bool selected = row.id == kSystemDefaultLanguageId;
    EXPECT_EQ(item->GetCheck() != 0, selected);
    EXPECT_EQ(item->GetStateTextColor(0), selected ? kSelectedColour : kPlainColour);
    // A face that covers the native name shows it in that face; else the English label.
    std::u16string face;
    // The expectation is worked out with the same function the menu uses, so the test holds
    // whichever fonts are installed. It checks that text, font string and real face agree with
    // each other.
    const std::u16string font = LanguageItemFont(row, &face);
    EXPECT_EQ(item->GetWindowText(), face.empty() ? row.label : row.nativeName);
    EXPECT_EQ(font, face.empty() ? u"name:sarnovel_language_item,size:14"
                                 : u"name:sarnovel_language_item,face:" + face + u",size:14");
    if (!face.empty()) {
      EXPECT_EQ(FaceOf(item), face);
    }
  }
  // The installed Noto fonts cover the Chinese, Japanese and Korean names through the aliases.
  for (int id : {53, 51, 52}) {
    EXPECT_EQ(submenu->GetMenuItem(UINT(id))->GetWindowText(), FindUiLanguageById(id)->nativeName) << id;
  }
}

TEST_F(CaptionMenuTest, MissingFacesGiveTheEnglishLabelAndLongFacesAreCut) {
  ASSERT_EQ(Open(), 0);
  // An alias of exactly 31 units; the row names it with more after it.
  const std::string aliases = program_.root() + "/long-aliases.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // Load reads it. The alias name has 26 letters, a space and 4 letters, 31 units in all.
  std::ofstream(aliases) << "<fontconfig><alias binding=\"same\"><family>ABCDEFGHIJKLMNOPQRSTUVWXYZ abcd</family>"
                            "<prefer><family>DejaVu Sans</family></prefer></alias></fontconfig>";
  ASSERT_TRUE(SOUI::FontAliases::Get().Load(aliases));
  // In the first row neither face exists. In the second, the first piece fails and the other is
  // two units longer than the alias, 33 against 31, so it matches only when cut.
  const UiLanguageEntry rows[] = {
      {51, u"JA", u"ja", u"日本語", u"Japanese", u"No Such Face|Nor This One", u"Japanese"},
      {55, u"EN", u"en", u"English", u"English", u"Missing|ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdef", u"English"},
  };
  EXPECT_EQ(PickLanguageFace(rows[0]), u"");
  // The face comes back in full length although only its start was tested: PickLanguageFace
  // returns the piece as the row has it.
  EXPECT_EQ(PickLanguageFace(rows[1]), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdef") << "tested as its first 31 units";
  auto menu = MainMenu();
  SMenuEx2* submenu = AddLanguageSubmenu(env_, *menu, u"语言", rows);
  ASSERT_NE(submenu, nullptr);
  // No face covers the Japanese name, so the label is shown. Row 55 has the same native name and
  // label, so its text is the same either way.
  EXPECT_EQ(submenu->GetMenuItem(51)->GetWindowText(), u"Japanese");
  EXPECT_EQ(submenu->GetMenuItem(55)->GetWindowText(), u"English");
  std::u16string face;
  EXPECT_EQ(LanguageItemFont(rows[0], &face), u"name:sarnovel_language_item,size:14");
  EXPECT_EQ(face, u"");
}

// The cases lie on both sides of the limit: 0x1f is the last byte escaped, while 0x7f and the
// bytes of multi-byte characters pass unchanged.
TEST(CaptionMenuJson, EscapesQuotesBackslashesAndControlBytesOnly) {
  const struct {
    std::string in, out;
  } cases[] = {{"plain", "plain"},           {"a\"b", "a\\\"b"},   {"a\\b", "a\\\\b"}, {"a\tb", "a\\u0009b"},
               {"\n\x1f", "\\u000a\\u001f"}, {"语言 ü", "语言 ü"}, {"\x7f", "\x7f"}};
  for (const auto& c : cases) EXPECT_EQ(JsonEscapeUtf8(c.in), c.out) << c.in;
}

TEST_F(CaptionMenuTest, TheProbeDocumentByteForByte) {
  ASSERT_EQ(Open(), 0);
  // The first row has no usable face, and its label differs from its native name and contains
  // quotes. It thus covers the fallback text, the escaping and native_name false in one item; the
  // second row covers the matching case.
  const UiLanguageEntry rows[] = {
      {49, u"", u"", u"System Default", u"", u"Nothing Here", u"Sys \"Default\""},
      {55, u"EN", u"en", u"English", u"English", u"Segoe UI", u"English"},
  };
  auto menu = MainMenu();
  SMenuEx2* submenu = AddLanguageSubmenu(env_, *menu, u"a\"b\\c\td", rows);
  ASSERT_NE(submenu, nullptr);
  // Which face an item without a request ends up with depends on the machine, so it is read from
  // the item and put into the expected text. An empty face must give glyphs_ok false.
  const std::string system_face = pw::Utf16ToUtf8Lossless(FaceOf(submenu->GetMenuItem(49)));
  const std::string expected =
      "{\n"
      "  \"language\": \"a\\\"b\\\\c\\u0009d\",\n"
      "  \"items\": [\n"
      "    \"软件教程\",\n"
      "    \"检查更新\",\n"
      "    \"问题反馈\",\n"
      "    \"a\\\"b\\\\c\\u0009d\"\n"
      "  ],\n"
      "  \"language_items\": [\n"
      "    \"Sys \\\"Default\\\"\",\n"
      "    \"English\"\n"
      "  ],\n"
      "  \"language_item_fonts\": [\n"
      "    {\"command\": 49, \"text\": \"Sys \\\"Default\\\"\", \"requested_face\": \"\", \"actual_face\": \"" +
      system_face +
      "\", \"requested_face_preserved\": true, \"glyphs_ok\": " + (system_face.empty() ? "false" : "true") +
      ", \"native_name\": false},\n"
      "    {\"command\": 55, \"text\": \"English\", \"requested_face\": \"Segoe UI\", \"actual_face\": \"Segoe "
      "UI\", \"requested_face_preserved\": true, \"glyphs_ok\": true, \"native_name\": true}\n"
      "  ],\n"
      "  \"selected_command\": 49,\n"
      "  \"resolved_exit_prompt\": \"是否关闭客户端?\",\n"
      "  \"resolved_stop_scan_prompt\": \"您确定要停止扫描吗？\",\n"
      "  \"resolved_stop_label\": \"停止\",\n"
      "  \"resolved_continue_label\": \"继续\"\n"
      "}\n";
  // The label holds a quote, a backslash and a tab. It must be escaped alike as "language" and as
  // the last entry of "items", which is read back from the menu.
  EXPECT_EQ(MenuProbeDocument(env_, *menu, submenu, u"a\"b\\c\td", rows), expected);
  // Without a submenu its lists are empty.
  EXPECT_NE(MenuProbeDocument(env_, *menu, nullptr, u"x", rows).find("  \"language_items\": [\n  ],\n"),
            std::string::npos);
}

TEST_F(CaptionMenuTest, TheOpenMenuProbeWritesTheFileAndShowsNothing) {
  // Both switches must be set before Open, because initialisation already asks for the menu and
  // the probe is written during that request.
  VariableScope probe(env_, "SARNOVEL_UI_PROBE", "1");
  VariableScope open(env_, "SARNOVEL_UI_PROBE_OPEN_MENU", "1");
  // A file left from an earlier run would let the reads below succeed without anything having been
  // written.
  std::filesystem::remove(ProbePath());
  // Initialisation posts the menu request itself.
  ASSERT_EQ(Open(), 0);
  const std::string document = ReadFile(ProbePath());
  EXPECT_NE(document.find("\"items\": [\n    \"软件教程\""), std::string::npos) << document;
  EXPECT_NE(document.find("\"selected_command\": 49"), std::string::npos);
  EXPECT_FALSE(SMenuEx2::IsMenuRunning());
  // Each request writes it again.
  std::filesystem::remove(ProbePath());
  // With the file removed again, its return shows that each request writes the document and not
  // just the first.
  Send(WM_SHOW_CAPTION_MENU);
  EXPECT_TRUE(std::filesystem::exists(ProbePath()));
}

TEST_F(CaptionMenuTest, TheLanguageProbeShowsTheStandaloneMenuToTheLeft) {
  VariableScope language(env_, "SARNOVEL_UI_PROBE_SHOW_LANGUAGE_MENU", "1");
  VariableScope defer(env_, "SARNOVEL_UI_PROBE_DEFER_MENU", "1");  // opened below, not by initialisation
  ASSERT_EQ(Open(), 0);
  SOUI::SWindow* button = window_->caption_widget()->FindChildByName(u"btn_menu");
  ASSERT_NE(button, nullptr);
  const RECT rc = button->GetWindowRect();
  // The menu is placed from the button's left edge and bottom, so this corner, in screen
  // coordinates, is what the offsets below are measured from.
  pw::POINT corner{rc.left, rc.bottom};
  pw::ClientToScreen(hwnd(), &corner);
  SOUI::testing::LoopDriver driver;
  RECT shown{};
  size_t items = 0;
  // Queued before the request is sent, because Send does not return until the menu's own loop
  // ends; the callback runs inside that loop and has to end the menu itself.
  driver.Then([&] {
    SOUI::SMenuExRunData* run = SOUI::SMenuExRunData::Current();
    // A failed ASSERT leaves only the lambda. items then stays 0, and the check after Send reports
    // it as well.
    ASSERT_NE(run, nullptr);
    ASSERT_FALSE(run->stack.empty());
    pw::GetWindowRect(run->stack.back()->GetHwnd(), &shown);
    items = run->stack.back()->GetMenuItemCount();
    SMenuEx2::EndMenu(55);  // a choice there changes nothing
  });
  Send(WM_SHOW_CAPTION_MENU);
  EXPECT_EQ(items, 20u);
  // The plain 220 and 10 hold at scale 100; the menu code multiplies both by the scale.
  EXPECT_EQ(shown.left, corner.x - 220);
  EXPECT_EQ(shown.top, corner.y + 10);
  kit::test::RunUntilIdle();
  // The choice of 55 was only returned to the tracking call, so no restart question appears and
  // the stored language stays as it was.
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(GetSelectedLanguageId(env_), kSystemDefaultLanguageId);
}

// The language sub-menu opens at the right edge of the caption menu's window (or, where the
// monitor has no room, ends at its left edge), moved by the menu's "-5" offset, at 100 % and at
// 150 %. Between the two white faces lies no more than the two roots' margins leave: the frames'
// shadow bands sit in those margins, not inside them.
TEST_F(CaptionMenuTest, TheLanguageSubMenuOpensAtTheMenusEdgeWithNoGapOfItsFrames) {
  // These settings outlast a test. Undoing them in a destructor also covers the early returns of
  // the ASSERTs below.
  struct Restore {
    ~Restore() {
      pw::SetDisplayDpiForTesting(96);
      pw::SetMonitors({});
      SOUI::SetDefaultUnit(SOUI::LayoutUnit::px);
    }
  } restore;
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
  pw::SetMonitors({{{0, 0, 2100, 1300}, {0, 0, 2100, 1300}, true}});
  struct Level {
    RECT window{};
    RECT margin{};
    long first = -1, last = -1;  // the first and last opaque columns along the middle row, screen px
  };
  auto look = [](SOUI::SMenuLevel* level) {
    // Paints the level first, so the pixels read below are those of the finished menu.
    level->UpdateNow();
    Level out;
    pw::GetWindowRect(level->GetHwnd(), &out.window);
    out.margin = level->GetMenuRoot()->GetMargin();
    const int y = (out.window.bottom - out.window.top) / 2;
    for (int x = 0; x < out.window.right - out.window.left; ++x) {
      // The top byte is alpha. Columns below 0xF0, such as a translucent shadow, don't count, so
      // first and last mark the solid face. They stay -1 if no column qualifies.
      if ((kit::test::PixelAt(*level, x, y) >> 24) < 0xF0) continue;
      if (out.first < 0) out.first = out.window.left + x;
      out.last = out.window.left + x;
    }
    return out;
  };
  // The monitor is 2100 px wide. At 144 dpi the window is 1500 px wide, so 580 puts its right edge
  // at 2080, the same as 1080 does at 96 dpi; there the submenu must open to the left. From 100
  // there is room on the right.
  const struct {
    int dpi;
    int window_left;  // the window is 1000 × scale px wide
    bool to_the_right;
  } kCases[] = {{96, 100, true}, {144, 100, true}, {96, 1080, false}, {144, 580, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi, window at " << c.window_left);
    // Set before Open, so that the window is created at this resolution.
    pw::SetDisplayDpiForTesting(c.dpi);
    ASSERT_EQ(Open(), 0);
    pw::SetWindowPos(hwnd(), nullptr, c.window_left, 100, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    SOUI::testing::LoopDriver driver;
    Level menu, sub;
    size_t levels = 0;
    // The keys, then the look once the loop has taken them: the fourth item opens its sub-menu.
    driver.Then([&] {
      // The keys are posted, not sent, so the menu's loop takes them in order: four times down
      // reaches the fourth item, the language one, and right opens its submenu.
      for (UINT key : {pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_DOWN, pw::VK_RIGHT})
        pw::PostMessageW(hwnd(), pw::WM_KEYDOWN, key, 0);
      driver.Then([&] {
        SOUI::SMenuExRunData* run = SOUI::SMenuExRunData::Current();
        ASSERT_NE(run, nullptr);
        levels = run->stack.size();
        if (levels == 2) {
          // The stack has the newest level in front: front is the submenu, back the menu it was
          // opened from.
          sub = look(run->stack.front());
          menu = look(run->stack.back());
        }
        // Outside the test for two levels, so the loop ends and Send returns even if the submenu
        // did not open; the ASSERT on levels then reports it.
        SMenuEx2::EndMenu(0);
      });
    });
    Send(WM_SHOW_CAPTION_MENU);
    ASSERT_EQ(levels, 2u);
    ASSERT_GE(menu.first, 0);
    ASSERT_GE(sub.first, 0);
    // The scale is a percentage, 144 * 100 / 96 = 150. At 96 dpi the offset is -5 px, so the
    // submenu overlaps the menu's window by five pixels on either side.
    const long offset = SOUI::ParseLayoutSize(u"-5")->ToPixel(c.dpi * 100 / 96);
    long frames_gap = 0, faces_gap = 0;
    if (c.to_the_right) {
      EXPECT_EQ(sub.window.left, menu.window.right + offset);
      // The 1 is taken off because both are column numbers: a last column of 10 and a first of 11
      // touch, with a gap of 0.
      frames_gap = sub.first - menu.last - 1;
      faces_gap = (sub.window.left + sub.margin.left) - (menu.window.right - menu.margin.right);
    } else {
      // The mirrored case: the offset is subtracted, so a negative one again moves the submenu
      // over the menu.
      EXPECT_EQ(sub.window.right, menu.window.left - offset);
      frames_gap = menu.first - sub.last - 1;
      faces_gap = (menu.window.left + menu.margin.left) - (sub.window.right - sub.margin.right);
    }
    EXPECT_LE(frames_gap, faces_gap) << "our frame art widens the gap the margins leave";
    // The window is closed within each round, so the next Open starts with a new one at its own
    // resolution, and pending messages are dealt with before that.
    window_.reset();
    kit::test::RunUntilIdle();
  }
}

TEST_F(CaptionMenuTest, AChoiceInTheMenuReachesTheWindowOnlyForAnotherLanguage) {
  ASSERT_EQ(Open(), 0);
  SOUI::testing::LoopDriver driver;
  struct Case {
    int choice;
    size_t questions;
  };
  // The system default is already selected, so choosing it must ask nothing; 55 is another
  // language and must lead to exactly one question.
  for (const Case c : {Case{kSystemDefaultLanguageId, 0}, Case{55, 1}}) {
    SCOPED_TRACE(c.choice);
    questions_.clear();
    answers_ = {2};
    // Queued before Send, as the menu's loop runs within that call. It stands for a click on the
    // item.
    driver.Then([&] { SMenuEx2::EndMenu(c.choice); });
    Send(WM_SHOW_CAPTION_MENU);
    // Lets the window handle what the choice left in the queue before the questions are counted.
    kit::test::RunUntilIdle();
    ASSERT_EQ(questions_.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(questions_[0].line, u"需要重启程序才能应用所选语言。是否立即重启？");
    }
  }
}

}  // namespace
}  // namespace sarnovel::shell
