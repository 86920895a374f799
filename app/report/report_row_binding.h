// How a report row view is built from its template and filled: the widget names every row
// template shares, the check glyph's state, the row icon (a category skin or the file's cached
// icon), the report font chosen by the script of the text, the indented columns of junk rows,
// and the group line and duplicate caption. UI thread only. A routine whose widget is missing
// does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/sessions/report_model.h"
#include "kit/window/swindow.h"

namespace sarnovel {
class ReportIconCache;
}

namespace sarnovel::report {

// 0 anything else, 1 Chinese and Japanese, 2 Korean, 3 Thai (Korean over Thai over Chinese).
int ReportScriptOf(std::u16string_view text);
std::u16string ReportFontDescriptor(int script, bool bold);
// Writes the widget's "font" only when the script class or the boldness differs from the last
// one written (remembered in the widget's user data).
void ApplyReportFont(SOUI::SWindow* widget, std::u16string_view text);
// The user data ApplyReportFont leaves: 'S','N','F' in the top bytes, 16 when bold, the class.
uint32_t ReportFontMarker(int script, bool bold);
// "skin_report_icon_*" of ids 1 to 12; empty for any other id.
std::u16string ReportIconSkinName(uint32_t icon_id);
const char16_t* ReportCheckStateText(int state);

void SetRowCheck(SOUI::SWindow* row, int state, bool enabled, uintptr_t key);
// The file's icon from `cache` when it holds one (null: none), else the category skin.
void SetRowIcon(SOUI::SWindow* row, uint32_t icon_id, std::u16string_view icon_path, ReportIconCache* cache);
// The row's name, path and tool tip draw a file's text in its visible form (platform/text), so
// a name reads in its stored order; the text that reaches the file is the caller's.
void SetRowName(SOUI::SWindow* row, std::u16string_view text);
void SetRowPath(SOUI::SWindow* row, std::u16string_view text, int left);
// The tool tip of the row's name and path widgets; the row's other texts have none.
void SetRowToolTip(SOUI::SWindow* row, std::u16string_view text);
// Junk rows: expander, check and icon indented by min(depth, 32) × 30 px.
void PlaceRowColumns(SOUI::SWindow* row, uint64_t depth);
// Where the text box of a junk row of `depth` starts.
int RowTextLeft(uint64_t depth);
void SetNamedChildText(SOUI::SWindow* row, std::u16string_view name, std::u16string_view text);

// The "window" element of the named LAYOUT resource (kept alive in a per-thread cache), or the
// fallback when the name is empty, the resource does not load or has no "window".
pugi::xml_node LoadRowTemplate(std::u16string_view name, pugi::xml_node fallback);
// Builds the row's widgets from the template; false when none could be made.
bool BuildRowView(SOUI::SWindow* row, std::u16string_view template_name, pugi::xml_node fallback);
// Through the application's translator with an empty context; unchanged without one.
std::u16string TranslateReportText(std::u16string_view text);
sessions::ReportItem GroupHeaderItem(const sessions::ReportGroup& group);
// "<size text>，<n> 个文件", translated.
std::u16string DuplicateGroupCaption(const sessions::ReportGroup& group);
// The widget itself or its nearest ancestor of class "listview"; null when none.
SOUI::SWindow* FindListViewAncestor(SOUI::SWindow* widget);

}  // namespace sarnovel::report
