// The groups of one grouped report with its sort locale, selected group and change callback,
// and the two check rules: the plain rule (a group check reaches every enabled item beneath
// it) and the keep-one rule of duplicate reports (every group keeps one enabled member
// unchecked, so one copy of each file survives a clean). UI thread only; a set may be built on
// another thread and handed over once.
//
// Refused operations return false, change nothing and raise no event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/report_events.h"
#include "app/sessions/report_model.h"
#include "app/sessions/report_sort.h"

namespace sarnovel::report {

// Indices from the top-level groups down through child groups.
using ReportGroupPath = std::vector<size_t>;

struct ReportSelectionTotals {
  uint64_t count = 0;
  uint64_t size = 0;
  bool operator==(const ReportSelectionTotals&) const = default;
};

class ReportGroupSet {
 public:
  ReportGroupSet() = default;
  // How SortGroups checks each name before a locale sort.
  using NameCheck = void (*)(std::u16string_view name);
  explicit ReportGroupSet(std::vector<sessions::ReportGroup> groups,
                          NameCheck name_check = &sessions::CheckReportNameLength);
  // Movable (the groups keep their addresses); a copy would be a second report.
  ReportGroupSet(const ReportGroupSet&) = delete;
  ReportGroupSet& operator=(const ReportGroupSet&) = delete;
  ReportGroupSet(ReportGroupSet&&) = default;
  ReportGroupSet& operator=(ReportGroupSet&&) = default;
  ~ReportGroupSet() = default;

  void SetChangeCallback(ReportChangeCallback callback);
  // Throws as ResolveReportSortLocale does, leaving the locale unchanged. `env` gives the
  // user's setting for an empty code.
  void SetSortLanguage(std::u16string_view code, const Environment& env);
  void RaiseCommand(uint32_t code, uint64_t item_id, uint64_t group_id, bool checked) const;

  const std::vector<sessions::ReportGroup>& groups() const { return groups_; }
  const std::optional<std::u16string>& sort_locale() const { return sort_locale_; }
  std::optional<size_t> selected_group() const { return selected_; }
  void SelectGroup(std::optional<size_t> index) { selected_ = index; }

  // Null for an empty path or any index out of range.
  const sessions::ReportGroup* GroupByPath(const ReportGroupPath& path) const;
  // Empty when nothing, or nothing in range, is selected.
  const std::vector<sessions::ReportItem>& SelectedGroupItems() const;

  // Stable; only the top-level groups move. The selected group stays selected (else the first
  // is). With the name key and a locale, a name over the comparison limit throws the length
  // error before anything moves; errors of the locale comparison propagate. Answers where
  // each group came from: element i is the old index of the group now at i.
  std::vector<size_t> SortGroups(ReportSortKey key, bool descending);

  // The plain rule. Groups without enabled items are skipped with their subtrees.
  ReportCheckState PlainCheckState() const;
  ReportCheckState CheckStateByPath(const ReportGroupPath& path) const;
  void SetAllCheckedPlain(bool checked);
  bool SetGroupCheckedAt(size_t index, bool checked);
  bool SetGroupCheckedByPath(const ReportGroupPath& path, bool checked);
  bool SetMemberCheckedAt(size_t group_index, size_t item_index, bool checked);
  bool SetMemberCheckedByPath(const ReportGroupPath& path, size_t item_index, bool checked);
  ReportSelectionTotals SelectionTotals() const;

  // The keep-one rule. A group of e >= 2 enabled members can hold e - 1 checks; fewer never
  // count.
  bool IsGroupCheckable(size_t index) const;
  bool AnyGroupCheckable() const;
  ReportCheckState KeepOneGroupState(size_t index) const;
  ReportCheckState GetDuplicateCheckState() const;
  // Checking the last uncheckable member unchecks the first other checked one instead.
  bool SetMemberCheckedKeepOne(size_t group_index, size_t item_index, bool checked);
  bool SetGroupCheckedKeepOne(size_t index, bool checked);
  bool SetAllCheckedKeepOne(bool checked);

 protected:
  // The set stops keeping its per-group check counts for good: the caller may change checks
  // behind its back.
  std::vector<sessions::ReportGroup>& mutable_groups();

 private:
  // Enabled and checked items beneath one top-level group, as the plain rule counts them.
  struct Tally {
    uint64_t enabled = 0;
    uint64_t checked = 0;
  };

  sessions::ReportGroup* MutableGroupByPath(const ReportGroupPath& path);
  bool SetGroupChecked(sessions::ReportGroup* group, size_t top_index, bool checked);
  bool SetMemberChecked(sessions::ReportGroup* group, size_t top_index, size_t item_index, bool checked);
  // After the checks beneath a top-level group changed.
  void Retally(size_t top_index);

  std::vector<sessions::ReportGroup> groups_;
  NameCheck name_check_ = &sessions::CheckReportNameLength;
  // One per top-level group once a check state was asked (one pass over the items), then kept
  // by every check operation and moved with the groups by a sort, so re-reading a group's
  // state reads none of its items.
  mutable std::vector<Tally> tallies_;
  bool keep_tallies_ = true;
  std::optional<std::u16string> sort_locale_;
  std::optional<size_t> selected_;
  ReportChangeCallback callback_;
};

}  // namespace sarnovel::report
