// The caption menu: the three commands of "SMENUEX:menu_caption_ovs" and a language submenu
// with one item per interface language, each written in its own script when an installed face
// covers its native name (else its English label in the menu's own font). Built anew at each
// opening; under SARNOVEL_UI_PROBE=1 each opening also writes "sarnovel_menu_probe.json" in the
// program folder. UI thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/foundation/base/environment.h"
#include "app/shell/language_tables.h"

namespace SOUI {
class SMenuEx2;
class SWindow;
}  // namespace SOUI

namespace sarnovel::shell {

class SPartCaptionOvsSn;

inline constexpr int kLanguageMenuItemId = 50;
inline constexpr char kMenuProbeFile[] = "sarnovel_menu_probe.json";

// The first face of the row's list (pieces between '|') that covers its native name; empty
// when none does.
std::u16string PickLanguageFace(const UiLanguageEntry& row);
// The item's font text; `face` gets the face chosen (empty when none).
std::u16string LanguageItemFont(const UiLanguageEntry& row, std::u16string* face);
// Colours of the item (the selected one "#0F7FC4") and its font when `font` is not empty.
void StyleMenuItem(SOUI::SMenuEx2& menu, int id, std::u16string_view font, bool selected);
// Styles the menu's root and appends one item per row, the choice stored under `env`'s
// configuration root checked.
void PopulateLanguageMenu(const Environment& env, SOUI::SMenuEx2& menu,
                          std::span<const UiLanguageEntry> rows = UiLanguageTable());
// Appends item 50 with `label` and fills its submenu; null when the submenu is missing.
SOUI::SMenuEx2* AddLanguageSubmenu(const Environment& env, SOUI::SMenuEx2& menu, std::u16string_view label,
                                   std::span<const UiLanguageEntry> rows = UiLanguageTable());

// '"' and '\' escaped, bytes below 0x20 as \u00XX, every other byte as it is.
std::string JsonEscapeUtf8(std::string_view text);
// The probe document of a built menu (its items, the language items with their faces, the
// stored choice and four resolved texts).
std::string MenuProbeDocument(const Environment& env, SOUI::SMenuEx2& menu, SOUI::SMenuEx2* submenu,
                              std::u16string_view label, std::span<const UiLanguageEntry> rows = UiLanguageTable());
// Writes the document to the program folder when SARNOVEL_UI_PROBE is exactly "1"; silent on
// failure.
void WriteMenuProbe(const Environment& env, SOUI::SMenuEx2& menu, SOUI::SMenuEx2* submenu, std::u16string_view label);

// Opens the caption menu 10 scaled pixels below `menu_button`; the chosen command reaches the
// main window as WM_COMMAND. SARNOVEL_UI_PROBE_OPEN_MENU shows nothing;
// SARNOVEL_UI_PROBE_SHOW_LANGUAGE_MENU shows the standalone language menu 220 scaled pixels to
// the left instead.
void ShowCaptionMenu(SPartCaptionOvsSn& part, SOUI::SWindow* menu_button);

}  // namespace sarnovel::shell
