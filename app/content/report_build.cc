/*
 * Turns the rows of a page's scan session, or the virus page's threats, into what a BuildResult
 * carries, with a row count and a flag for whether there are results. BuildPageReport reads the
 * session and sends a file page's rows through BuildModuleReport to BuildFromRecords, which picks
 * the builder by `result.module`, so the module must be set beforehand. Threats take a shorter
 * path without records. FormatByteSize stands apart and only formats a number.
 */
#include "app/content/report_build.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/content/page_sessions.h"
#include "app/sessions/report_record.h"

namespace sarnovel::content {

namespace {

void BuildFromRecords(const std::vector<sessions::ReportRecord>& records, BuildResult& result) {
  switch (result.module) {
    case UiPage::Junk: {
      std::vector<sessions::ReportGroup> groups = sessions::BuildJunkReportGroups(records);
      // Counted before the move below empties `groups`. Without groups no tree is made, so
      // `has_results` tests the pointer first.
      result.row_count = CountGroupsAndItems(groups);
      if (!groups.empty()) result.junk_tree = std::make_unique<report::ReportTreeModel>(std::move(groups));
      result.has_results = result.junk_tree && result.junk_tree->RowCount() > 0;
      break;
    }
    case UiPage::Large:
      result.large_entries = sessions::BuildLargeReportEntries(records);
      result.row_count = result.large_entries.size();
      result.has_results = !result.large_entries.empty();
      break;
    case UiPage::Duplicate: {
      result.duplicate_groups = sessions::BuildDuplicateReportGroups(records);
      uint64_t n = 0;
      for (const auto& group : result.duplicate_groups) n += 1 + group.items.size();
      result.row_count = n;
      result.has_results = !result.duplicate_groups.empty();
      break;
    }
    // Virus entries come from threats, not records, so the result stays untouched here.
    case UiPage::Virus:
      break;
  }
}

}  // namespace

uint64_t CountGroupsAndItems(const std::vector<sessions::ReportGroup>& groups) {
  uint64_t n = 0;
  for (const sessions::ReportGroup& group : groups) {
    // A group with 2 items and one sub-group of 3 items gives 1 + 2 + (1 + 3) = 7.
    n += 1 + group.items.size() + CountGroupsAndItems(group.children);
  }
  return n;
}

void BuildModuleReport(std::vector<sessions::NativeReportRow> rows, BuildResult& result,
                       std::vector<sessions::ReportRecord>* spent) {
  // The texts move: a copy would allocate every text of every row once more, then free it.
  std::vector<sessions::ReportRecord> records;
  records.reserve(rows.size());
  for (sessions::NativeReportRow& row : rows) {
    sessions::ReportTexts texts = std::move(row.texts);
    // A moved-from value is unspecified; the reset makes the conversion below see empty texts, and
    // the real ones join the record after it.
    row.texts = {};
    records.push_back(sessions::ToReportRecord(row));
    records.back().texts = std::move(texts);
  }
  rows = {};
  BuildFromRecords(records, result);
  // Reached only when the builders return; if one throws, `spent` keeps its old content.
  if (spent) *spent = std::move(records);
}

PageReportBuild BuildPageReport(PageSessions& sessions, UiPage page, BuildResult& result,
                                std::vector<sessions::ReportRecord>* spent, const std::function<bool()>& stop) {
  if (page == UiPage::Virus) {
    std::optional<std::vector<virus::NativeVirusThreat>> threats = sessions.ReadThreats();
    // No session differs from an empty list, which still builds a report, one without results.
    if (!threats) return PageReportBuild::kNoSession;
    BuildVirusReport(*threats, result);
    return PageReportBuild::kBuilt;
  }
  std::optional<std::vector<sessions::NativeReportRow>> rows = sessions.ReadReportRows(page);
  if (!rows) return PageReportBuild::kNoSession;
  if (stop && stop()) return PageReportBuild::kStopped;
  BuildModuleReport(std::move(*rows), result, spent);
  return PageReportBuild::kBuilt;
}

void BuildVirusReport(const std::vector<virus::NativeVirusThreat>& threats, BuildResult& result) {
  result.virus_entries = virus::BuildVirusReportEntries(threats);
  result.row_count = result.virus_entries.size();
  result.has_results = !result.virus_entries.empty();
}

// Integer arithmetic: the text never depends on the process's numeric locale.
std::u16string FormatByteSize(uint64_t bytes) {
  const auto fixed = [](uint64_t value, uint64_t unit, uint64_t scale, int decimals, const char* suffix) {
    const uint64_t whole = value / unit;
    // Adding half a unit rounds to nearest. The remainder is below 2^30, so scaling it by 100 fits
    // in 64 bits.
    uint64_t part = ((value % unit) * scale + unit / 2) / unit;
    uint64_t integral = whole;
    // Rounding can fill the fraction: 2097151 bytes give whole 1 and part 10, carried to "2.0 MB".
    if (part >= scale) {
      integral += 1;
      part -= scale;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%0*llu %s", static_cast<unsigned long long>(integral), decimals,
                  static_cast<unsigned long long>(part), suffix);
    return std::u16string(text, text + std::char_traits<char>::length(text));
  };
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1048576) {
    // Whole KB are cut down, not rounded: 2047 bytes give "1 KB".
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
  } else if (bytes < 1073741824) {
    return fixed(bytes, 1048576, 10, 1, "MB");
  } else {
    return fixed(bytes, 1073741824, 100, 2, "GB");
  }
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace sarnovel::content
