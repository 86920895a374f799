/*
 * Builds the duplicate report in one pass over the records, using a map from group id to position,
 * then a second pass that writes the texts needing final totals. Rows of other kinds are skipped.
 */
#include "app/sessions/duplicate_report.h"

#include <unordered_map>

namespace sarnovel::sessions {

std::vector<DuplicateReportGroup> BuildDuplicateReportGroups(const std::vector<ReportRecord>& records) {
  std::vector<DuplicateReportGroup> groups;
  std::unordered_map<uint64_t, size_t> positions;
  for (const ReportRecord& record : records) {
    if (record.row_kind != SN_ROW_DUPLICATE_FILE) continue;
    // emplace keeps an existing entry, so ids 7, 9, 7 give positions 0, 1, 0. Positions stay valid
    // when push_back moves the groups; pointers would not.
    auto [it, added] = positions.emplace(record.group_id, groups.size());
    if (added) {
      DuplicateReportGroup group;
      group.id = record.group_id;
      group.name = record.texts.group_name();
      group.path = record.texts.path();
      group.icon_id = kFileIcon;
      group.expanded = false;
      group.has_enabled_items = false;
      group.command = kReportGroupCommand;
      group.group_key = record.texts.group_key();
      groups.push_back(std::move(group));
    }
    DuplicateReportGroup& group = groups[it->second];
    group.size += record.size;
    ReportItem member = MakeReportItem(record, false);
    group.has_enabled_items = group.has_enabled_items || member.enabled;
    member.detail.clear();  // it would hold the key text
    group.items.push_back(std::move(member));
  }
  for (DuplicateReportGroup& group : groups) {
    group.size_text = FormatReportSize(group.size);
    const std::string count = std::to_string(group.items.size());
    group.detail = group.size_text + u"，" + std::u16string(count.begin(), count.end()) + u" 个文件";
  }
  return groups;
}

}  // namespace sarnovel::sessions
