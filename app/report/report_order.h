// The order of report groups and rows: the group comparator (locale-aware names when the
// group set has a sort locale, else case-blind code units, ids breaking ties) and the item
// comparator of the flat lists. Both are strict weak orders for a stable sort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/report/report_events.h"
#include "app/sessions/report_model.h"

namespace sarnovel::report {

// -1, 0 or 1: the names compared unit by unit with ASCII letters folded (what the C
// runtime's towlower does in the "C" locale; no process locale is read); a proper prefix is
// smaller.
int CompareNamesIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

class ReportGroupOrder {
 public:
  // `locale` engaged: names compare through CompareReportNames, which may throw.
  ReportGroupOrder(ReportSortKey key, bool descending, const std::optional<std::u16string>& locale);
  bool operator()(const sessions::ReportGroup& a, const sessions::ReportGroup& b) const;

 private:
  ReportSortKey key_;
  bool descending_;
  const std::u16string* locale_;  // null: not locale-aware
};

class ReportItemOrder {
 public:
  ReportItemOrder(ReportSortKey key, bool descending) : key_(key), descending_(descending) {}
  bool operator()(const sessions::ReportItem& a, const sessions::ReportItem& b) const;

 private:
  ReportSortKey key_;
  bool descending_;
};

}  // namespace sarnovel::report
