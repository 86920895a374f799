// The large-file report: entries built from a large-file scan, and the model the view asks for
// the filtered and sorted list, the per-filter totals and the check state. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/foundation/base/environment.h"
#include "app/sessions/report_model.h"

namespace sarnovel::sessions {

struct LargeReportEntry {
  ReportItem item;
  std::u16string type_text;  // "压缩包", "文档", "图片", "媒体文件" or "其他"
  uint64_t modified_ticks = 0;

  // 0 archives .. 4 other, from the type text (or the path's extension for an unknown text).
  uint32_t FileType() const;
};

// 0 all, 1 selected, 2-6 file types, 7-9 size classes, 10-12 ages; any other code passes all.
using LargeReportFilter = int32_t;
inline constexpr int kLargeReportFilterCount = 13;

// Byte totals by filter code.
using LargeReportSummary = std::array<uint64_t, kLargeReportFilterCount>;

enum ReportCheckState : uint32_t { kUnchecked = 0, kChecked = 1, kPartlyChecked = 2 };

std::vector<LargeReportEntry> BuildLargeReportEntries(const std::vector<ReportRecord>& records);

// The engine's size filter (1-3) of codes 7-9 and date filter (1-3) of codes 10-12; else 0.
uint32_t SizeFilterMode(LargeReportFilter filter);
uint32_t DateFilterMode(LargeReportFilter filter);

uint64_t SummaryValue(const LargeReportSummary& summary, LargeReportFilter filter);

class LargeReportModel {
 public:
  explicit LargeReportModel(std::vector<LargeReportEntry> entries = {});

  // A new report: filter 0, by size, largest first; the sort locale stays.
  void SetEntries(std::vector<LargeReportEntry> entries);
  void SetSort(uint32_t sort_key, bool descending);
  // Throws as ResolveReportSortLocale does, leaving the locale unchanged. `env` gives the
  // user's setting for an empty code.
  void SetSortLanguage(std::u16string_view code, const Environment& env);

  bool MatchesFilter(const LargeReportEntry& entry, uint64_t now) const;
  // Copies of the passing entries, stably sorted; throws the name-sort exceptions.
  std::vector<LargeReportEntry> FilteredSorted(uint64_t now) const;
  LargeReportSummary Summarize(uint64_t now) const;
  // False, changing nothing, for an unknown id or a disabled entry.
  bool SetCheckedById(uint64_t id, bool checked);
  void SetCheckedForFiltered(bool checked, uint64_t now);
  ReportCheckState CheckStateOfFiltered(uint64_t now) const;
  void RebuildIndex();

  const std::vector<LargeReportEntry>& entries() const { return entries_; }
  LargeReportFilter filter = 0;
  uint32_t sort_key() const { return sort_key_; }
  uint32_t descending() const { return descending_; }
  const std::u16string& sort_locale() const { return sort_locale_; }

 private:
  std::vector<LargeReportEntry> entries_;
  std::unordered_map<uint64_t, size_t> index_;
  uint32_t sort_key_ = 0;  // 0 size, 1 name
  uint32_t descending_ = 1;
  std::u16string sort_locale_ = u"zh-CN";
};

}  // namespace sarnovel::sessions
