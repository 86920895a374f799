/*
 * Turns large-file scan records into report entries, and filters, sorts, totals and checks them
 * for the view. The entries stay in engine order for as long as a report is loaded: the id index
 * holds positions into them, and sorting works on copies. The public filter member is read afresh
 * by MatchesFilter, which decides the list, the selected total and the group check operations, so
 * a change to it shows in the next result. Code that adds, removes or reorders entries must
 * rebuild the index before anything is checked by id.
 */
#include "app/sessions/large_report.h"

#include <algorithm>
#include <cstring>

#include "app/sessions/report_sort.h"
#include "sarnovel_core.h"

namespace sarnovel::sessions {
namespace {

// The position is the type code, and TypeOfText searches the same table to get back from text to
// code, so reordering it changes both directions.
constexpr std::u16string_view kTypeTexts[] = {u"压缩包", u"文档", u"图片", u"媒体文件", u"其他"};

std::u16string TypeText(uint32_t file_type) {
  // Codes from 4 up share the last text, so a record with type 9 reads as "其他" instead of indexing
  // past the table.
  return std::u16string(file_type < 4 ? kTypeTexts[file_type] : kTypeTexts[4]);
}

uint32_t TypeOfText(std::u16string_view text, const std::u16string& path) {
  for (uint32_t t = 0; t < 5; ++t) {
    if (text == kTypeTexts[t]) return t;
  }
  // This shorter media text is not in the table; without this line such an entry would be
  // classified by its path.
  if (text == u"媒体") return SN_TYPE_MEDIA;
  return sn_large_file_classify(path.c_str());
}

}  // namespace

uint32_t LargeReportEntry::FileType() const { return TypeOfText(type_text, item.path); }

std::vector<LargeReportEntry> BuildLargeReportEntries(const std::vector<ReportRecord>& records) {
  std::vector<LargeReportEntry> entries;
  entries.reserve(records.size());
  for (const ReportRecord& record : records) {
    if (record.row_kind != SN_ROW_LARGE_FILE) continue;
    LargeReportEntry entry;
    // The false leaves each entry unchecked at first, whatever the record's default selection
    // says.
    entry.item = MakeReportItem(record, false);
    entry.type_text = TypeText(record.file_type);
    entry.modified_ticks = record.modified_ticks;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Code 8 gives 8 - 6 = 2; a code outside 7 to 9, such as 10, gives 0.
uint32_t SizeFilterMode(LargeReportFilter filter) { return filter >= 7 && filter <= 9 ? filter - 6 : 0; }
uint32_t DateFilterMode(LargeReportFilter filter) { return filter >= 10 && filter <= 12 ? filter - 9 : 0; }

uint64_t SummaryValue(const LargeReportSummary& summary, LargeReportFilter filter) {
  // The code is signed, so both ends are tested: -1 and 13 give 0 instead of indexing outside the
  // array.
  return filter >= 0 && filter < kLargeReportFilterCount ? summary[filter] : 0;
}

LargeReportModel::LargeReportModel(std::vector<LargeReportEntry> entries) : entries_(std::move(entries)) {
  RebuildIndex();
}

void LargeReportModel::SetEntries(std::vector<LargeReportEntry> entries) {
  entries_ = std::move(entries);
  RebuildIndex();
  filter = 0;
  sort_key_ = 0;
  descending_ = 1;
}

void LargeReportModel::SetSort(uint32_t sort_key, bool descending) {
  sort_key_ = sort_key;
  descending_ = descending ? 1 : 0;
}

void LargeReportModel::SetSortLanguage(std::u16string_view code, const Environment& env) {
  sort_locale_ = ResolveReportSortLocale(code, env);
}

void LargeReportModel::RebuildIndex() {
  index_.clear();
  index_.reserve(entries_.size());
  // With ids 1, 2, 3, 1 the key 1 keeps position 0, and the last entry cannot be reached by id.
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].item.id, i);  // first one wins
}

bool LargeReportModel::MatchesFilter(const LargeReportEntry& entry, uint64_t now) const {
  switch (filter) {
    case 1:
      // Membership follows the check mark itself, so unchecking an entry takes it out of this
      // filter at once.
      return entry.item.checked;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      // Codes 2 to 6 map to types 0 to 4; filter 5 selects type 3, media.
      return entry.FileType() == static_cast<uint32_t>(filter - 2);
    case 7:
    case 8:
    case 9:
      return sn_matches_size(static_cast<int64_t>(entry.item.size), SizeFilterMode(filter)) != 0;
    case 10:
    case 11:
    case 12:
      return sn_matches_date(static_cast<int64_t>(entry.modified_ticks), now, DateFilterMode(filter)) != 0;
    default:
      return true;
  }
}

std::vector<LargeReportEntry> LargeReportModel::FilteredSorted(uint64_t now) const {
  std::vector<LargeReportEntry> out;
  for (const LargeReportEntry& e : entries_) {
    if (MatchesFilter(e, now)) out.push_back(e);
  }
  if (sort_key_ == 1) {
    for (const LargeReportEntry& e : out) CheckReportNameLength(e.item.name);
    // One sort key per name instead of a collation per comparison: the same order.
    const ReportNameKeys keys(sort_locale_);
    // Sorting moves only keys and positions; each position occurs once, so each entry can then be
    // moved out of the copy.
    std::vector<std::pair<std::string, size_t>> order;
    order.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) order.emplace_back(keys.Key(out[i].item.name), i);
    if (descending_ != 0) {
      // Swapping the operands, rather than reversing an ascending result, keeps equal keys in
      // engine order.
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    } else {
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<LargeReportEntry> sorted;
    sorted.reserve(out.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(out[i]));
    return sorted;
  }
  // Any sort key other than 1 ends here and orders by size.
  if (descending_ != 0) {
    std::stable_sort(out.begin(), out.end(),
                     [](const LargeReportEntry& a, const LargeReportEntry& b) { return b.item.size < a.item.size; });
  } else {
    std::stable_sort(out.begin(), out.end(),
                     [](const LargeReportEntry& a, const LargeReportEntry& b) { return a.item.size < b.item.size; });
  }
  return out;
}

LargeReportSummary LargeReportModel::Summarize(uint64_t now) const {
  LargeReportSummary s{};
  for (const LargeReportEntry& e : entries_) {
    const uint64_t size = e.item.size;
    s[0] += size;
    // The one total that depends on the current filter; a disabled entry counts too if it is
    // checked.
    if (e.item.checked && MatchesFilter(e, now)) s[1] += size;
    // The cap at 4 keeps the index within 2 to 6, clear of the size totals that start at 7.
    s[2 + std::min<uint32_t>(e.FileType(), 4)] += size;
    // These totals go by the engine's bucket name, not by the size filter, so they need not equal
    // the sum of the entries filters 7 to 9 show.
    const char* bucket = sn_summary_bucket(static_cast<int64_t>(size));
    if (std::strcmp(bucket, "Huge") == 0) s[7] += size;
    if (std::strcmp(bucket, "Medium") == 0) s[8] += size;
    if (std::strcmp(bucket, "Small") == 0) s[9] += size;
    for (uint32_t mode = 1; mode <= 3; ++mode) {
      // Each mode is tested on its own, so one entry can count in more than one age total.
      if (sn_matches_date(static_cast<int64_t>(e.modified_ticks), now, mode) != 0) s[9 + mode] += size;
    }
  }
  return s;
}

bool LargeReportModel::SetCheckedById(uint64_t id, bool checked) {
  const auto it = index_.find(id);
  if (it == index_.end() || !entries_[it->second].item.enabled) return false;
  entries_[it->second].item.checked = checked;
  return true;
}

void LargeReportModel::SetCheckedForFiltered(bool checked, uint64_t now) {
  for (LargeReportEntry& e : entries_) {
    // The filter is tested before the mark changes, and the result depends on this entry alone, so
    // changing marks during the loop is sound even under filter 1.
    if (e.item.enabled && MatchesFilter(e, now)) e.item.checked = checked;
  }
}

ReportCheckState LargeReportModel::CheckStateOfFiltered(uint64_t now) const {
  uint64_t n = 0;
  uint64_t c = 0;
  for (const LargeReportEntry& e : entries_) {
    if (!e.item.enabled || !MatchesFilter(e, now)) continue;
    ++n;
    c += e.item.checked;
  }
  // Disabled entries are in neither count. Three enabled entries with one checked give n = 3, c =
  // 1, partly checked; no enabled entry at all gives unchecked.
  if (n == 0 || c == 0) return kUnchecked;
  return c == n ? kChecked : kPartlyChecked;
}

}  // namespace sarnovel::sessions
