/*
 * Turns scan records into display items, adds up sizes and enabled flags through a tree of groups,
 * and searches that tree by id. Totals are a snapshot: after items or children change,
 * RecomputeTotals has to run again on the topmost group affected.
 */
#include "app/sessions/report_model.h"

namespace sarnovel::sessions {

namespace {
// Each byte becomes one UTF-16 unit, which is right for ASCII only.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
}  // namespace

std::u16string FormatReportSize(uint64_t size) {
  const char* unit = " B";
  uint64_t value = size;
  // The largest unit that fits wins and the shift drops the remainder: 1610612736 bytes, one and a
  // half GB, give 1 GB.
  if (size >= (uint64_t{1} << 30)) {
    value = size >> 30;
    unit = " GB";
  } else if (size >= (uint64_t{1} << 20)) {
    value = size >> 20;
    unit = " MB";
  } else if (size >= (uint64_t{1} << 10)) {
    value = size >> 10;
    unit = " KB";
  }
  return Widen(std::to_string(value) + unit);
}

ReportItem MakeReportItem(const ReportRecord& record, bool checked) {
  ReportItem item;
  item.id = record.row_id + 1;
  item.name = record.texts.name();
  item.path = record.texts.path();
  item.icon_path = record.texts.path();
  item.size_text = FormatReportSize(record.size);
  item.detail = record.texts.detail();
  item.size = record.size;
  item.icon_id = kFileIcon;
  item.enabled = record.cleanable && !record.cleaned;
  // Only cleaning clears the tick; an item that is not cleanable can be checked and disabled at
  // once.
  item.checked = checked && !record.cleaned;
  item.command = kReportItemCommand;
  return item;
}

void ReportGroup::RecomputeTotals() {
  size = 0;
  has_enabled_items = false;
  for (const ReportItem& item : items) {
    size += item.size;
    has_enabled_items = has_enabled_items || item.enabled;
  }
  for (ReportGroup& child : children) {
    // Must come before the child's size and flag are read, or stale values would be added.
    child.RecomputeTotals();
    size += child.size;
    has_enabled_items = has_enabled_items || child.has_enabled_items;
  }
  size_text = FormatReportSize(size);
  expanded = false;
}

ReportGroup* FindReportGroup(std::vector<ReportGroup>& groups, uint64_t id) {
  for (ReportGroup& group : groups) {
    if (group.id == id) return &group;
    if (ReportGroup* found = FindReportGroup(group.children, id)) return found;
  }
  return nullptr;
}

}  // namespace sarnovel::sessions
