/*
 * Comparators for sorting report groups and items by size or name: each works out a three-way
 * result, breaks ties by id except under a locale, and leaves the direction to Decide.
 */
#include "app/report/report_order.h"

#include <algorithm>

#include "app/sessions/report_sort.h"
#include "platform/text/ascii_case.h"

namespace sarnovel::report {

namespace {

template <typename T>
int Compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Zero gives false in both directions, as a sort needs; negating the ascending answer would call
// equal elements ordered both ways.
bool Decide(int r, bool descending) { return descending ? r > 0 : r < 0; }

}  // namespace

int CompareNamesIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = platform::AsciiToLower(a[i]);
    const char16_t y = platform::AsciiToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return Compare(a.size(), b.size());
}

// Keeps a pointer into the caller's optional, so that must outlive the comparator.
ReportGroupOrder::ReportGroupOrder(ReportSortKey key, bool descending, const std::optional<std::u16string>& locale)
    : key_(key), descending_(descending), locale_(key == ReportSortKey::Name && locale ? &*locale : nullptr) {}

bool ReportGroupOrder::operator()(const sessions::ReportGroup& a, const sessions::ReportGroup& b) const {
  int r = 0;
  if (key_ == ReportSortKey::Size) {
    r = Compare(a.size, b.size);
  } else if (locale_ != nullptr) {
    // Equal names under a locale keep their order: no id tie-break.
    return Decide(sessions::CompareReportNames(*locale_, a.name, b.name), descending_);
  } else {
    r = CompareNamesIgnoringAsciiCase(a.name, b.name);
  }
  // Descending order turns this tie round too: equal sizes with ids 1 and 2 come out as 2, 1.
  if (r == 0) r = Compare(a.id, b.id);
  return Decide(r, descending_);
}

bool ReportItemOrder::operator()(const sessions::ReportItem& a, const sessions::ReportItem& b) const {
  int r = key_ == ReportSortKey::Size ? Compare(a.size, b.size) : CompareNamesIgnoringAsciiCase(a.name, b.name);
  if (r == 0) r = Compare(a.id, b.id);
  return Decide(r, descending_);
}

}  // namespace sarnovel::report
