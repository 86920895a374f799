/*
 * Builds the caption menu with its language submenu, describes it in a JSON probe document and
 * shows it below the menu button. ShowCaptionMenu drives the rest: it loads the menu, has
 * AddLanguageSubmenu append and fill the language item, passes both menus to WriteMenuProbe, and
 * only then tracks a popup. For each language row, PickLanguageFace decides the font and with it
 * the wording, native name or label. MenuProbeDocument repeats that choice and compares it with
 * the font the built item really has. The selected language is read from the Environment's
 * configuration and not kept here.
 */
#include "app/shell/caption_menu.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/shell/caption_part.h"
#include "app/shell/language_choice.h"
#include "app/shell/tip_question.h"
#include "app/ui/menu/smenuex2.h"
#include "kit/core/kit_services.h"
#include "kit/render/font_alias.h"
#include "kit/res/ui_def.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;
using SOUI::SMenuEx2;

// PopulateLanguageMenu applies these to the menu's root in this order. In a submenu they come
// after the three attributes AddLanguageSubmenu sets, so the class, iconBarWidth and textOffset
// given here are the last ones written.
constexpr std::pair<std::u16string_view, std::u16string_view> kLanguageRootLook[] = {
    {u"class", u"menu_language_popup"},
    {u"font", u"face:Segoe UI,size:14"},
    {u"colorText", u"#111827"},
    {u"colorBkgnd", u"#FFFFFF"},
    {u"ncSkin", u"gs_bg_menu_round"},
    {u"itemSkin", u"gs_bg_round_item"},
    {u"iconBarWidth", u"28"},
    {u"textOffset", u"6"},
    {u"iconPos", u"10"},
    {u"itemHeight", u"24"},
    {u"minWidth", u"240"},
};

std::string U8(std::u16string_view text) { return pw::Utf16ToUtf8Lossless(text); }

std::string Quoted(std::u16string_view text) {
  // Appended, not "\"" + text: g++ 12 reports that insertion at the front as an overlapping copy.
  std::string out = "\"";
  out += JsonEscapeUtf8(U8(text));
  out += '"';
  return out;
}

// The pointer refers into the caller's rows and lives only as long as they do. An id without a row
// gives null, which the probe document allows for.
const UiLanguageEntry* RowOf(std::span<const UiLanguageEntry> rows, int id) {
  for (const UiLanguageEntry& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Folds only A to Z, for example 'S' (83) to 's' (115); other characters must match exactly. The
// length test comes first and keeps b[i] in range.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The face the item's normal-state font was given, as written.
std::u16string ItemFace(SOUI::SWindow* item) {
  SOUI::CAutoRefPtr<SOUI::IFont> font = item->GetStateFont(0);
  return font ? std::u16string(font->FamilyName()) : std::u16string();
}

// A JSON list: elements each on a line of their own, the closing bracket on a new line.
void AppendList(std::string& out, const char* name, const std::vector<std::string>& elements, bool last = false) {
  out += "  \"";
  out += name;
  out += "\": [";
  for (size_t i = 0; i < elements.size(); ++i) {
    // The separator goes before each element, so no comma follows the last one. An empty list
    // still puts its closing bracket on a new line, "[\n  ]".
    out += i == 0 ? "\n    " : ",\n    ";
    out += elements[i];
  }
  out += last ? "\n  ]\n" : "\n  ],\n";
}

// Walks by position, so the texts come out in menu order. Items without text are skipped, and a
// null menu gives an empty list, which lets a missing submenu be reported as one.
std::vector<std::string> ItemTexts(SMenuEx2* menu) {
  std::vector<std::string> texts;
  if (menu == nullptr) return texts;
  for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
    SOUI::SMenuExItem2* item = menu->GetMenuItem(static_cast<UINT>(i), SOUI::MF_BYPOSITION);
    if (item == nullptr) continue;
    const std::u16string text(item->GetWindowText());
    if (!text.empty()) texts.push_back(Quoted(text));
  }
  return texts;
}

// Falls back to the source text when the kit services are absent, so the probe document still has
// all its fields.
std::u16string ResolvedText(std::u16string_view source) {
  SOUI::IKitServices* kit = SOUI::KitServices();
  return kit != nullptr ? std::u16string(kit->tr(source, u"")) : std::u16string(source);
}

}  // namespace

std::u16string PickLanguageFace(const UiLanguageEntry& row) {
  std::u16string_view rest = row.fontFaces;
  while (!rest.empty()) {
    // When no '|' is left, bar is npos and substr takes the whole remainder as the last piece. For
    // "Missing|Segoe UI" the pieces are "Missing", then "Segoe UI". The piece is returned exactly
    // as written in the row.
    const size_t bar = rest.find(u'|');
    const std::u16string_view piece = rest.substr(0, bar);
    if (SOUI::FaceCoversText(piece, row.nativeName)) return std::u16string(piece);
    if (bar == std::u16string_view::npos) break;
    rest = rest.substr(bar + 1);
  }
  return {};
}

std::u16string LanguageItemFont(const UiLanguageEntry& row, std::u16string* face) {
  std::u16string chosen = PickLanguageFace(row);
  // The font text must be built before chosen is moved into *face below. With "Segoe UI" chosen it
  // is "name:sarnovel_language_item,face:Segoe UI,size:14"; without a face the face part is
  // dropped.
  std::u16string font = chosen.empty() ? std::u16string(u"name:sarnovel_language_item,size:14")
                                       : u"name:sarnovel_language_item,face:" + chosen + u",size:14";
  if (face != nullptr) *face = std::move(chosen);
  return font;
}

void StyleMenuItem(SMenuEx2& menu, int id, std::u16string_view font, bool selected) {
  // Without MF_BYPOSITION the lookup goes by command id, so the item must already be appended. An
  // unknown id changes nothing.
  SOUI::SMenuExItem2* item = menu.GetMenuItem(static_cast<UINT>(id));
  if (item == nullptr) return;
  item->SetAttribute(u"colorText", selected ? u"#0F7FC4" : u"#111827");
  item->SetAttribute(u"colorTextHover", u"#1597E5");
  item->SetAttribute(u"colorTextPush", u"#0F7FC4");
  item->SetAttribute(u"colorTextDisable", u"#9CA3AF");
  if (!font.empty()) item->SetAttribute(u"font", font);
}

void PopulateLanguageMenu(const Environment& env, SMenuEx2& menu, std::span<const UiLanguageEntry> rows) {
  if (SOUI::SMenuExRoot2* root = menu.GetMenuRoot()) {
    for (const auto& [name, value] : kLanguageRootLook) root->SetAttribute(name, value);
  }
  const int32_t selected = GetSelectedLanguageId(env);
  for (const UiLanguageEntry& row : rows) {
    std::u16string face;
    const std::u16string font = LanguageItemFont(row, &face);
    // The native name is used only with a face that covers it; otherwise the row's label stands
    // in, as the default font may lack the script's glyphs.
    const std::u16string_view text = face.empty() ? row.label : row.nativeName;
    const UINT flags = SOUI::MF_BYPOSITION | (row.id == selected ? SOUI::MF_CHECKED : 0);
    menu.AppendMenu(flags, row.id, text);
    StyleMenuItem(menu, row.id, font, row.id == selected);
  }
}

SMenuEx2* AddLanguageSubmenu(const Environment& env, SMenuEx2& menu, std::u16string_view label,
                             std::span<const UiLanguageEntry> rows) {
  menu.AppendMenu(SOUI::MF_BYPOSITION | SOUI::MF_POPUP, kLanguageMenuItemId, label);
  // The empty font leaves the item with the font it has, and false gives it the plain text colour.
  StyleMenuItem(menu, kLanguageMenuItemId, u"", false);
  // Fetched by the id of the item just appended. If it is null the item stays in the menu, and the
  // callers go on with a null submenu.
  SMenuEx2* submenu = menu.GetSubMenu(kLanguageMenuItemId);
  if (submenu == nullptr) return nullptr;
  if (SOUI::SMenuExRoot2* root = submenu->GetMenuRoot()) {
    root->SetAttribute(u"class", u"gcls_md_menu");
    root->SetAttribute(u"iconBarWidth", u"0");
    root->SetAttribute(u"textOffset", u"10");
  }
  PopulateLanguageMenu(env, *submenu, rows);
  return submenu;
}

std::string JsonEscapeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Bytes of multi-byte UTF-8 characters are negative where char is signed and would pass the <
    // 0x20 test; as unsigned values they are 0x80 or more and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// The layout, spaces and line ends included, is compared byte for byte by a test, so a change here
// needs the same change there.
std::string MenuProbeDocument(const Environment& env, SMenuEx2& menu, SMenuEx2* submenu, std::u16string_view label,
                              std::span<const UiLanguageEntry> rows) {
  std::string out = "{\n  \"language\": " + Quoted(label) + ",\n";
  AppendList(out, "items", ItemTexts(&menu));
  AppendList(out, "language_items", ItemTexts(submenu));
  std::vector<std::string> fonts;
  if (submenu != nullptr) {
    for (size_t i = 0; i < submenu->GetMenuItemCount(); ++i) {
      SOUI::SMenuExItem2* item = submenu->GetMenuItem(static_cast<UINT>(i), SOUI::MF_BYPOSITION);
      if (item == nullptr) continue;
      const std::u16string text(item->GetWindowText());
      if (text.empty()) continue;
      const UiLanguageEntry* row = RowOf(rows, item->GetID());
      // The choice is worked out again from the row, while the actual face is read from the item.
      // A difference between them shows that the item did not get the font asked for.
      const std::u16string requested = row != nullptr ? PickLanguageFace(*row) : std::u16string();
      const std::u16string actual = ItemFace(item);
      auto word = [](bool value) { return value ? "true" : "false"; };
      // With no requested face there is nothing to lose, so requested_face_preserved is true.
      // glyphs_ok needs a known actual face that covers the text shown. native_name is false when
      // the item shows a label that differs from the native name.
      fonts.push_back(
          "{\"command\": " + std::to_string(item->GetID()) + ", \"text\": " + Quoted(text) +
          ", \"requested_face\": " + Quoted(requested) + ", \"actual_face\": " + Quoted(actual) +
          ", \"requested_face_preserved\": " + word(requested.empty() || SameIgnoringCase(requested, actual)) +
          ", \"glyphs_ok\": " + word(!actual.empty() && SOUI::FaceCoversText(actual, text)) +
          ", \"native_name\": " + word(row != nullptr && text == row->nativeName) + "}");
    }
  }
  AppendList(out, "language_item_fonts", fonts);
  out += "  \"selected_command\": " + std::to_string(GetSelectedLanguageId(env)) + ",\n";
  out += "  \"resolved_exit_prompt\": " + Quoted(ResolvedText(u"是否关闭客户端?")) + ",\n";
  out += "  \"resolved_stop_scan_prompt\": " + Quoted(ResolvedText(u"您确定要停止扫描吗？")) + ",\n";
  out += "  \"resolved_stop_label\": " + Quoted(ResolvedText(u"停止")) + ",\n";
  out += "  \"resolved_continue_label\": " + Quoted(ResolvedText(u"继续")) + "\n";
  out += "}\n";
  return out;
}

void WriteMenuProbe(const Environment& env, SMenuEx2& menu, SMenuEx2* submenu, std::u16string_view label) {
  if (!env.UiProbeOn()) return;
  const std::string folder = pw::ProgramFolder();
  if (folder.empty()) return;
  const std::string document = MenuProbeDocument(env, menu, submenu, label);
  // Binary mode keeps the document's "\n" line ends as they are on Windows too.
  FILE* file = std::fopen((folder + "/" + kMenuProbeFile).c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(document.data(), 1, document.size(), file);
  std::fclose(file);
}

void ShowCaptionMenu(SPartCaptionOvsSn& part, SOUI::SWindow* menu_button) {
  const HWND main = part.MainHwnd();
  if (menu_button == nullptr || part.GetHost() == nullptr || main == nullptr || !pw::IsWindow(main)) return;
  const RECT button = menu_button->GetWindowRect();
  pw::POINT top_left{button.left, button.top};
  pw::POINT bottom_right{button.right, button.bottom};
  // Only the left edge and the bottom are used further down. The second point is converted only if
  // the first one was.
  if (pw::ClientToScreen(main, &top_left)) pw::ClientToScreen(main, &bottom_right);
  const int button_scale = menu_button->GetScale();
  const int x = top_left.x;
  // Rounds to the nearest pixel: at scale 125 the gap is 12.5 + 0.5, floored to 13; at 150 it is
  // 15.
  const int y = bottom_right.y + static_cast<int>(std::floor(button_scale * 10 / 100.0f + 0.5f));

  auto menu = std::make_unique<SMenuEx2>();
  if (!menu->LoadMenu(part.menu_resource())) return;
  const std::u16string label = TranslateText(SOUI::SUiDef::Get().GetString(u"@string/menu_language"));
  SMenuEx2* submenu = AddLanguageSubmenu(part.env(), *menu, label);
  // Written before any popup opens, so the file is there while a menu is up and also when a probe
  // switch keeps the main menu from showing.
  WriteMenuProbe(part.env(), *menu, submenu, label);

  const int scale = part.GetPartWindow() != nullptr ? part.GetPartWindow()->GetScale() : button_scale;
  const bool open_probe = part.env().IsExactlyOne("SARNOVEL_UI_PROBE_OPEN_MENU");
  const bool language_probe = part.env().IsExactlyOne("SARNOVEL_UI_PROBE_SHOW_LANGUAGE_MENU");
  // Either switch suppresses the main menu. When both are set the language menu is still shown,
  // since its branch tests only language_probe.
  bool show_main = !open_probe && !language_probe;
  if (language_probe) {
    auto standalone = std::make_unique<SMenuEx2>();
    if (standalone->LoadMenu(u"SMENUEX:menu_language_probe")) {
      PopulateLanguageMenu(part.env(), *standalone);
      const int dx = static_cast<int>(std::floor(scale * 220 / 100.0f + 0.5f));
      // TPM_RETURNCMD makes the choice the return value instead of a command sent to the window.
      // The value is dropped, so choosing a language here changes nothing.
      standalone->TrackPopupMenu(SOUI::TPM_RETURNCMD, x - dx, y, main, scale);
    } else {
      // If the standalone menu can't be loaded the normal one is shown in its place, even when the
      // open-menu switch is set as well.
      show_main = true;
    }
    if (standalone->GetHwnd() != nullptr && pw::IsWindow(standalone->GetHwnd())) {
      pw::DestroyWindow(standalone->GetHwnd());
    }
  }
  if (show_main) menu->TrackPopupMenu(0, x, y, main, scale);
  // Runs whether or not the menu was tracked, hence the test for a null handle. The window is
  // destroyed while the menu object still exists.
  if (menu->GetHwnd() != nullptr && pw::IsWindow(menu->GetHwnd())) pw::DestroyWindow(menu->GetHwnd());
}

}  // namespace sarnovel::shell
