/*
 * Turns a layout template into a row's widgets and fills those widgets from report data.
 * BuildRowView comes first, because the setters look their widgets up by name below the row and
 * return quietly when one is absent. File names and paths are converted to their visible form, get
 * a font that suits the script of that form, and are then written. Two things are remembered
 * between calls: the font choice, in each text widget's user data, and the parsed templates, in a
 * per-thread cache.
 */
#include "app/report/report_row_binding.h"

#include <algorithm>
#include <map>
#include <memory>

#include "app/foundation/base/format_w.h"
#include "app/report/icon_cache.h"
#include "kit/control/image_wnd.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/render/render_types.h"
#include "kit/view/slistview.h"
#include "platform/text/visible_form.h"

namespace sarnovel::report {

namespace {

using SOUI::SWindow;

// Both ends are inclusive.
bool In(char16_t c, char16_t lo, char16_t hi) { return c >= lo && c <= hi; }

// A null row gives a null child, so the setters built on this need no null check of their own for
// the row.
SWindow* Child(SWindow* row, std::u16string_view name) { return row ? row->FindChildByName(name) : nullptr; }

std::u16string Decimal(long long v) { return SOUI::U16(std::to_string(v)); }

}  // namespace

// One pass records which scripts occur, and the return line ranks them, so the order of the
// characters does not matter: one Chinese and one Korean character give 2 either way round.
// Characters beyond U+FFFF arrive as surrogates, which lie in none of the ranges and leave the
// class as it is.
int ReportScriptOf(std::u16string_view text) {
  bool korean = false, thai = false, cjk = false;
  for (char16_t c : text) {
    if (In(c, 0x1100, 0x11FF) || In(c, 0x3130, 0x318F) || In(c, 0xA960, 0xA97F) || In(c, 0xAC00, 0xD7FF))
      korean = true;
    else if (In(c, 0x0E00, 0x0E7F))
      thai = true;
    else if (In(c, 0x2E80, 0x2FFF) || In(c, 0x3040, 0x312F) || In(c, 0x31A0, 0x31FF) || In(c, 0x3400, 0x4DBF) ||
             In(c, 0x4E00, 0x9FFF) || In(c, 0xF900, 0xFAFF) || In(c, 0xFF65, 0xFF9F))
      cjk = true;
  }
  return korean ? 2 : thai ? 3 : cjk ? 1 : 0;
}

std::u16string ReportFontDescriptor(int script, bool bold) {
  std::u16string d;
  switch (script) {
    case 1:
      d = u"name:sarnovel_report_data,face:Microsoft YaHei UI,size:14";
      break;
    case 2:
      d = u"name:sarnovel_report_data,face:Malgun Gothic,size:14";
      break;
    case 3:
      d = u"name:sarnovel_report_data,face:Leelawadee UI,size:14";
      break;
    default:
      d = u"name:default,size:14";
  }
  if (bold) d += u",bold:1";
  return d;
}

// The class (0 to 3) and the bold flag (16) fit in the low byte without touching the letters
// above: class 3 in bold ends in 0x13. The marker is never 0, so a widget whose user data is still
// 0 always gets its font written.
uint32_t ReportFontMarker(int script, bool bold) {
  return ((uint32_t{'S'} << 24) | (uint32_t{'N'} << 16) | (uint32_t{'F'} << 8)) + (bold ? 16u : 0u) +
         static_cast<uint32_t>(script);
}

void ApplyReportFont(SWindow* widget, std::u16string_view text) {
  if (!widget) return;
  SOUI::CAutoRefPtr<SOUI::IFont> font = widget->GetStateFont(0);
  // The descriptor written below replaces the whole font, so the present weight is read first and
  // carried over; otherwise a template's bold text would turn regular.
  const bool bold = font && font->Weight() >= 700;
  const int script = ReportScriptOf(text);
  const uint32_t marker = ReportFontMarker(script, bold);
  // The user data of a text widget belongs to this routine. A value stored there by other code
  // would not match the marker and would cause the font to be written again.
  if (widget->GetUserData() == marker) return;
  widget->SetAttribute(u"font", ReportFontDescriptor(script, bold));
  widget->SetUserData(marker);
}

std::u16string ReportIconSkinName(uint32_t icon_id) {
  static constexpr const char16_t* kSkins[] = {u"skin_report_icon_folder",       u"skin_report_icon_open_folder",
                                               u"skin_report_icon_system_cache", u"skin_report_icon_application_cache",
                                               u"skin_report_icon_mail_cache",   u"skin_report_icon_browser_cache",
                                               u"skin_report_icon_office_cache", u"skin_report_icon_downloads",
                                               u"skin_report_icon_chrome",       u"skin_report_icon_firefox",
                                               u"skin_report_icon_edge",         u"skin_report_icon_warning"};
  // Ids count from 1 while the table counts from 0; without this guard id 0 would wrap around to a
  // huge index.
  if (icon_id < 1 || icon_id > 12) return {};
  return kSkins[icon_id - 1];
}

const char16_t* ReportCheckStateText(int state) { return state == 1 ? u"1" : state == 2 ? u"2" : u"0"; }

void SetRowCheck(SWindow* row, int state, bool enabled, uintptr_t key) {
  SWindow* check = Child(row, u"report_row_check");
  if (!check) return;
  if (SWindow* glyph = check->FindChildByName(u"report_check_icon")) {
    glyph->SetAttribute(u"state", ReportCheckStateText(state));
    glyph->EnableWindow(enabled, false);
    glyph->Invalidate();
  }
  // States 1 and 2 both count as checked for the widget; the difference between them shows in the
  // glyph alone.
  check->SetCheck(state != 0);
  check->EnableWindow(enabled, false);
  check->SetUserData(key);
}

void SetRowIcon(SWindow* row, uint32_t icon_id, std::u16string_view icon_path, ReportIconCache* cache) {
  SWindow* icon = Child(row, u"report_row_icon");
  if (!icon) return;
  const std::u16string skin = ReportIconSkinName(icon_id);
  if (skin.empty()) {
    // An id without a skin hides the widget, even when icon_path has a cached icon.
    icon->SetVisible(false, true);
    return;
  }
  icon->SetVisible(true, true);
  if (auto* img = dynamic_cast<SOUI::SImageWnd*>(icon)) {
    if (!icon_path.empty() && cache != nullptr) {
      if (IconBitmap cached = GetCachedFileIcon(*cache, icon_path)) {
        img->SetImage(cached.get(), 3);
        return;
      }
    }
    img->SetAttribute(u"skin", skin);
    // Clears the image a previous fill may have left; without this a reused row would show the
    // icon of another file instead of the skin.
    img->SetImage(nullptr);
    return;
  }
  // A widget that is not an SImageWnd can show the category skin but not a cached file icon.
  icon->SetAttribute(u"skin", skin);
}

void SetRowName(SWindow* row, std::u16string_view text) {
  SWindow* name = Child(row, u"report_row_name");
  if (!name) return;
  const std::u16string drawn = platform::VisibleForm(text);
  // The script is taken from the drawn text, not the stored one, so the font fits the characters
  // that really appear.
  ApplyReportFont(name, drawn);
  name->SetWindowText(drawn);
}

void SetRowPath(SWindow* row, std::u16string_view text, int left) {
  SWindow* path = Child(row, u"report_row_path");
  if (!path) return;
  const std::u16string drawn = platform::VisibleForm(text);
  ApplyReportFont(path, drawn);
  path->SetWindowText(drawn);
  const bool shown = !text.empty();
  path->SetAttribute(u"display", shown ? u"1" : u"0");
  path->SetVisible(shown, true);
  // The enclosing box is resized just when it is the shared text box; other templates keep their
  // own layout. With left 96 and a path its position becomes "96,|0,-162,@40"; without a path the
  // height drops to 22, which leaves room for the name alone.
  SWindow* box = path->GetParent();
  if (box && box->GetName() == u"report_row_text")
    box->SetAttribute(u"pos", Decimal(left) + (shown ? u",|0,-162,@40" : u",|0,-162,@22"));
}

void SetRowToolTip(SWindow* row, std::u16string_view text) {
  if (!row) return;
  const std::u16string drawn = platform::VisibleForm(text);
  for (const char16_t* name : {u"report_row_name", u"report_row_path"})
    if (SWindow* w = Child(row, name)) w->SetToolTipText(drawn);
}

// The depth is capped before it is multiplied, so a huge value cannot overflow the cast to int:
// the result stays between 96 and 32 * 30 + 96 = 1056.
int RowTextLeft(uint64_t depth) { return static_cast<int>(std::min<uint64_t>(depth, 32) * 30 + 96); }

void PlaceRowColumns(SWindow* row, uint64_t depth) {
  // The cap and step must match RowTextLeft, or the columns would drift away from the text. Depth
  // 1 puts expander, check and icon at 38, 62 and 95, with the text at 126.
  const long long indent = static_cast<long long>(std::min<uint64_t>(depth, 32) * 30);
  if (SWindow* w = Child(row, u"report_tree_expand")) w->SetAttribute(u"pos", Decimal(indent + 8) + u",|0,@16,@16");
  if (SWindow* w = Child(row, u"report_row_check")) w->SetAttribute(u"pos", Decimal(indent + 32) + u",|0,@25,@25");
  if (SWindow* w = Child(row, u"report_row_icon")) w->SetAttribute(u"pos", Decimal(indent + 65) + u",|0,@24,@24");
}

void SetNamedChildText(SWindow* row, std::u16string_view name, std::u16string_view text) {
  if (SWindow* w = Child(row, name)) w->SetWindowText(text);
}

pugi::xml_node LoadRowTemplate(std::u16string_view name, pugi::xml_node fallback) {
  if (name.empty()) return fallback;
  SOUI::IKitServices* services = SOUI::KitServices();
  if (!services) return fallback;
  // Row views are built again and again: each template is read once per thread and kept.
  thread_local std::map<std::u16string, std::unique_ptr<SOUI::SXmlDoc>> cache;
  // Lower-casing makes spellings that differ in ASCII case share one entry and one resource name.
  const std::u16string key = SOUI::AsciiLower(name);
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto doc = std::make_unique<SOUI::SXmlDoc>();
    // A failed load is cached as null, so the same missing template is not looked up again on this
    // thread and goes straight to the fallback.
    if (!services->LoadXmlDocment(doc.get(), u"LAYOUT:" + key)) doc.reset();
    it = cache.emplace(key, std::move(doc)).first;
  }
  if (!it->second) return fallback;
  // The node points into the cached document, so it stays valid because entries are never removed
  // while the thread lives.
  pugi::xml_node window = it->second->root().child("window");
  return window ? window : fallback;
}

bool BuildRowView(SWindow* row, std::u16string_view template_name, pugi::xml_node fallback) {
  if (!row) return false;
  pugi::xml_node tpl = LoadRowTemplate(template_name, fallback);
  if (!tpl) return false;
  // The template's "window" becomes the row: its attributes go to the row view, its
  // children are the row's widgets.
  for (pugi::xml_attribute a : tpl.attributes()) {
    const std::u16string name = SOUI::U16(a.name());
    // Placement attributes are held back, so the row keeps the position and size it already has;
    // the others are applied as during loading.
    if (name != u"pos" && name != u"size" && name != u"width" && name != u"height")
      row->SetAttribute(name, SOUI::U16(a.value()), true);
  }
  return row->CreateChildren(tpl);
}

std::u16string TranslateReportText(std::u16string_view text) {
  SOUI::IKitServices* services = SOUI::KitServices();
  if (text.empty() || !services) return std::u16string(text);
  // The lookup uses the text itself as key, so callers pass the fixed source string or format, not
  // a finished sentence.
  return services->tr(text, u"");
}

// Lets a group line be filled like an item. The detail text goes where an item has its path, and
// the group's real path serves the icon lookup. The check starts cleared, and the line is enabled
// when the group has enabled items.
sessions::ReportItem GroupHeaderItem(const sessions::ReportGroup& group) {
  sessions::ReportItem item;
  item.id = group.id;
  item.name = group.name;
  item.path = group.detail;
  item.icon_path = group.path;
  item.size_text = group.size_text;
  item.size = group.size;
  item.icon_id = group.icon_id;
  item.checked = false;
  item.enabled = group.has_enabled_items;
  item.command = group.command;
  return item;
}

std::u16string DuplicateGroupCaption(const sessions::ReportGroup& group) {
  const std::u16string format = TranslateReportText(u"%s，%d 个文件");
  // The translated format must keep the size text first and the count second, since the arguments
  // are passed in that order. The count is capped so that it fits the int that %d expects.
  return FormatW(format, group.size_text, static_cast<int>(std::min<size_t>(group.items.size(), INT32_MAX)));
}

SWindow* FindListViewAncestor(SWindow* widget) {
  // The search begins at the widget itself, and the cast also accepts classes derived from
  // SListView.
  for (SWindow* w = widget; w; w = w->GetParent())
    if (dynamic_cast<SOUI::SListView*>(w)) return w;
  return nullptr;
}

}  // namespace sarnovel::report
