/*
 * Holds a report's tree of groups and changes, counts and sorts it under two rules: plain
 * checking, where any enabled item may be checked, and keep-one checking, where one enabled member
 * of a group stays unchecked. Both rules skip disabled items and rely on each group's
 * has_enabled_items flag being current. A change goes first into the items, then into the
 * top-level group's cached tally, and last out as one command event, so a callback finds the new
 * state in place. Sorting moves the groups together with their tallies and lets the selection
 * follow the group's id.
 */
#include "app/report/report_group_set.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/report/report_order.h"
#include "app/sessions/report_sort.h"

namespace sarnovel::report {

using sessions::ReportGroup;
using sessions::ReportItem;

namespace {

// Covers enabled items alone: a checked but disabled item is in none of the three numbers.
struct PlainCount {
  uint64_t enabled = 0;
  uint64_t checked = 0;
  uint64_t checked_size = 0;
};

// Adds to count without clearing it, so one count can run over several groups. A group whose flag
// is false is skipped with all its children, so the flag has to take the children into account.
void CountPlain(const ReportGroup& group, PlainCount& count) {
  if (!group.has_enabled_items) return;
  for (const ReportItem& item : group.items) {
    if (!item.enabled) continue;
    ++count.enabled;
    if (item.checked) {
      ++count.checked;
      count.checked_size += item.size;
    }
  }
  for (const ReportGroup& child : group.children) CountPlain(child, count);
}

// Disabled items keep whatever mark they have.
void SetPlain(ReportGroup& group, bool checked) {
  if (!group.has_enabled_items) return;
  for (ReportItem& item : group.items) {
    if (item.enabled) item.checked = checked;
  }
  for (ReportGroup& child : group.children) SetPlain(child, checked);
}

// capacity is how many members may be checked while one per group stays; checked is how many of
// those places are taken.
struct KeepOneCount {
  uint64_t capacity = 0;
  uint64_t checked = 0;
};

void CountKeepOne(const ReportGroup& group, KeepOneCount& count) {
  if (!group.has_enabled_items) return;
  uint64_t enabled = 0;
  uint64_t checked = 0;
  for (const ReportItem& item : group.items) {
    if (!item.enabled) continue;
    ++enabled;
    if (item.checked) ++checked;
  }
  // Three enabled members give a capacity of 2. With all three checked, min(2, 3) adds 2, so
  // checked never exceeds capacity and the state can still compare as equal. A lone enabled member
  // adds nothing, as it is the one to keep.
  if (enabled >= 2) {
    count.capacity += enabled - 1;
    count.checked += std::min(enabled - 1, checked);
  }
  for (const ReportGroup& child : group.children) CountKeepOne(child, count);
}

KeepOneCount KeepOneOf(const ReportGroup& group) {
  KeepOneCount count;
  CountKeepOne(group, count);
  return count;
}

// Checking leaves one enabled member unchecked: the first one unchecked now, else the first.
void ApplyKeptMember(ReportGroup& group, bool checked) {
  if (!group.has_enabled_items) return;
  ReportItem* kept = nullptr;
  // With A checked and B and C unchecked, B is kept and A and C end up checked. Keeping a member
  // that is already unchecked preserves an earlier choice.
  if (checked) {
    for (ReportItem& item : group.items) {
      if (item.enabled && !item.checked) {
        kept = &item;
        break;
      }
    }
    if (kept == nullptr) {
      for (ReportItem& item : group.items) {
        if (item.enabled) {
          kept = &item;
          break;
        }
      }
    }
  }
  // When unchecking, kept is null and every enabled item is cleared. When checking a group with a
  // single enabled member, that member is the kept one and stays unchecked.
  for (ReportItem& item : group.items) {
    if (item.enabled) item.checked = checked && &item != kept;
  }
  // Each child group keeps a member of its own.
  for (ReportGroup& child : group.children) ApplyKeptMember(child, checked);
}

// One collation key per name instead of a collation per comparison (keys compare as the
// names do), all in one buffer, with each key's first bytes as a number: most comparisons end
// there, without reaching the buffer.
struct NameKeys {
  // The keys lie end to end without separators; ends[i] is one past key i. Keys of 3 and 5 bytes
  // give ends {3, 8}, so key 1 is the 5 bytes from offset 3.
  std::string bytes;
  std::vector<size_t> ends;
  std::vector<uint64_t> heads;

  std::string_view Key(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
};

uint64_t HeadOf(std::string_view key) {
  // Big-endian and zero-padded, so heads that differ order as the keys do.
  uint64_t head = 0;
  // "ab" becomes 0x6162000000000000. Without the unsigned cast, bytes from 0x80 up could be
  // sign-extended and spoil the order. Padding can make two different keys share a head, so equal
  // heads still need the full comparison.
  for (size_t i = 0; i < sizeof head; ++i)
    head = head << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return head;
}

// Every name is checked before it is keyed; an error leaves the groups as they are.
NameKeys KeysOf(const std::vector<ReportGroup>& groups, const std::u16string& locale, ReportGroupSet::NameCheck check) {
  const sessions::ReportNameKeys collation(locale);
  NameKeys keys;
  keys.bytes.reserve(groups.size() * 32);  // about a short name's key
  keys.ends.reserve(groups.size());
  keys.heads.reserve(groups.size());
  for (const ReportGroup& group : groups) {
    check(group.name);
    const std::string key = collation.Key(group.name);
    keys.bytes += key;
    keys.ends.push_back(keys.bytes.size());
    keys.heads.push_back(HeadOf(key));
  }
  return keys;
}

// Equal names keep their order (no id tie-break): the index decides last, so the one order
// this total order allows is the stable sort's.
void SortByKeys(std::vector<size_t>& order, const NameKeys& keys, bool descending) {
  struct Entry {
    uint64_t head;
    size_t index;
  };
  std::vector<Entry> entries(order.size());
  // The head is copied next to its index so that comparisons read the entry itself and go to the
  // keys just for ties.
  for (size_t i = 0; i < order.size(); ++i) entries[i] = {keys.heads[order[i]], order[i]};
  std::sort(entries.begin(), entries.end(), [&keys, descending](const Entry& a, const Entry& b) {
    if (a.head != b.head) return descending ? b.head < a.head : a.head < b.head;
    const int c = keys.Key(a.index).compare(keys.Key(b.index));
    if (c != 0) return descending ? c > 0 : c < 0;
    // Ascending for a descending sort too, so equal names are not reversed.
    return a.index < b.index;
  });
  for (size_t i = 0; i < order.size(); ++i) order[i] = entries[i].index;
}

}  // namespace

// The first group starts out selected; an empty set has no selection.
ReportGroupSet::ReportGroupSet(std::vector<ReportGroup> groups, NameCheck name_check)
    : groups_(std::move(groups)), name_check_(name_check) {
  if (!groups_.empty()) selected_ = 0;
}

void ReportGroupSet::SetChangeCallback(ReportChangeCallback callback) { callback_ = std::move(callback); }

// Takes effect at the next sort and reorders nothing by itself. With no locale set, SortGroups
// leaves names to ReportGroupOrder.
void ReportGroupSet::SetSortLanguage(std::u16string_view code, const Environment& env) {
  sort_locale_ = sessions::ResolveReportSortLocale(code, env);
}

// Runs the callback before returning, so callers must have finished their changes and tallies by
// then.
void ReportGroupSet::RaiseCommand(uint32_t code, uint64_t item_id, uint64_t group_id, bool checked) const {
  if (callback_) callback_(ReportCommandEvent{code, item_id, group_id, checked});
}

// The caller can change items through this reference at any later time without Retally being
// called. Tallies are therefore switched off, and CheckStateByPath counts afresh from then on.
std::vector<ReportGroup>& ReportGroupSet::mutable_groups() {
  keep_tallies_ = false;
  tallies_.clear();
  return groups_;
}

// Does nothing until CheckStateByPath has built the tallies, since the sizes differ before that.
// Afterwards a change costs a recount of one top-level group, its children included.
void ReportGroupSet::Retally(size_t top_index) {
  if (tallies_.size() != groups_.size() || top_index >= groups_.size()) return;
  PlainCount count;
  CountPlain(groups_[top_index], count);
  tallies_[top_index] = {count.enabled, count.checked};
}

// Each index picks a child of the group before it: {2, 0} is the first child of the third
// top-level group. An empty path, or an index out of range at any level, gives null.
const ReportGroup* ReportGroupSet::GroupByPath(const ReportGroupPath& path) const {
  if (path.empty()) return nullptr;
  const std::vector<ReportGroup>* level = &groups_;
  const ReportGroup* group = nullptr;
  for (size_t index : path) {
    if (index >= level->size()) return nullptr;
    group = &(*level)[index];
    level = &group->children;
  }
  return group;
}

// The cast is sound because this method is not const, so groups_ can be written here.
ReportGroup* ReportGroupSet::MutableGroupByPath(const ReportGroupPath& path) {
  return const_cast<ReportGroup*>(GroupByPath(path));
}

// Returns a reference in every case: a shared empty list stands in when there is no selected
// group.
const std::vector<ReportItem>& ReportGroupSet::SelectedGroupItems() const {
  static const std::vector<ReportItem> kNone;
  if (!selected_ || *selected_ >= groups_.size()) return kNone;
  return groups_[*selected_].items;
}

// Returns where the groups came from: entry i is the former index of the group now at place i, so
// a caller can carry its own per-group data along.
std::vector<size_t> ReportGroupSet::SortGroups(ReportSortKey key, bool descending) {
  std::optional<uint64_t> selected_id;
  if (selected_ && *selected_ < groups_.size()) selected_id = groups_[*selected_].id;
  // The order is worked out on indices (order[i]: the group that goes to place i) and each
  // group moved once: a group is large to move.
  std::vector<size_t> order(groups_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (key == ReportSortKey::Name && sort_locale_) {
    // All names are checked before any group moves.
    const NameCheck check = name_check_;
    if (groups_.size() > 1) {
      NameKeys keys = KeysOf(groups_, *sort_locale_, check);
      SortByKeys(order, keys, descending);
    } else {
      // Sorting one group compares nothing, so its name is checked here explicitly.
      for (const ReportGroup& group : groups_) check(group.name);
    }
  } else {
    const ReportGroupOrder less(key, descending, sort_locale_);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(groups_[a], groups_[b]); });
  }
  // The counts depend on the groups' contents and not on their places, so they move along instead
  // of being counted again.
  if (tallies_.size() == groups_.size()) {
    std::vector<Tally> moved(tallies_.size());
    for (size_t i = 0; i < order.size(); ++i) moved[i] = tallies_[order[i]];
    tallies_ = std::move(moved);
  }
  // Copied because the walk below overwrites order as it goes.
  std::vector<size_t> moved_from = order;
  // The first group with the selected id, noted as each place is filled: no second pass over
  // the groups.
  size_t found = groups_.size();
  // Places are filled in cycle order, not from left to right; the test for a lower place makes the
  // first of several equal ids win.
  auto note = [&](size_t at) {
    if (selected_id && at < found && groups_[at].id == *selected_id) found = at;
  };
  // Each cycle of the permutation moved through in place: no second array of groups.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) {
      note(start);
      continue;
    }
    // With order {2, 0, 1}, group 0 is held, place 0 takes group 2 and place 2 takes group 1.
    // Place 1 wants the start of the cycle, which has been moved out, so it takes the held group:
    // {2, 0, 1}.
    ReportGroup held = std::move(groups_[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      groups_[at] = std::move(groups_[from]);
      note(at);
      // Marks the place as settled, so the outer loop passes over it later.
      order[at] = at;
      at = from;
    }
    groups_[at] = std::move(held);
    note(at);
    order[at] = at;
  }
  // Falls back to the first group when nothing was selected before or the id is not found.
  selected_.reset();
  if (found < groups_.size()) selected_ = found;
  if (!selected_ && !groups_.empty()) selected_ = 0;
  return moved_from;
}

ReportCheckState ReportGroupSet::PlainCheckState() const {
  PlainCount count;
  for (const ReportGroup& group : groups_) CountPlain(group, count);
  return CheckStateOf(count.enabled, count.checked);
}

ReportCheckState ReportGroupSet::CheckStateByPath(const ReportGroupPath& path) const {
  const ReportGroup* group = GroupByPath(path);
  if (group == nullptr) return sessions::kUnchecked;
  // Tallies exist for top-level groups alone, so longer paths are counted on each call. The first
  // top-level query fills them for all groups, which makes later ones a lookup.
  if (path.size() == 1 && keep_tallies_) {
    if (tallies_.size() != groups_.size()) {
      tallies_.resize(groups_.size());
      for (size_t i = 0; i < groups_.size(); ++i) {
        PlainCount count;
        CountPlain(groups_[i], count);
        tallies_[i] = {count.enabled, count.checked};
      }
    }
    return CheckStateOf(tallies_[path[0]].enabled, tallies_[path[0]].checked);
  }
  PlainCount count;
  CountPlain(*group, count);
  return CheckStateOf(count.enabled, count.checked);
}

// One event for the whole set, raised after the last group is done, and raised even if no item
// changed.
void ReportGroupSet::SetAllCheckedPlain(bool checked) {
  for (size_t i = 0; i < groups_.size(); ++i) {
    SetPlain(groups_[i], checked);
    Retally(i);
  }
  RaiseCommand(kReportAllRowsCommand, 0, 0, checked);
}

// top_index names the top-level group that contains this one, because the tally to refresh belongs
// to that ancestor. The event carries the group's own command code and id.
bool ReportGroupSet::SetGroupChecked(ReportGroup* group, size_t top_index, bool checked) {
  if (group == nullptr || !group->has_enabled_items) return false;
  SetPlain(*group, checked);
  Retally(top_index);
  RaiseCommand(group->command, 0, group->id, checked);
  return true;
}

// An index out of range turns into a null group, which SetGroupChecked refuses.
bool ReportGroupSet::SetGroupCheckedAt(size_t index, bool checked) {
  return SetGroupChecked(index < groups_.size() ? &groups_[index] : nullptr, index, checked);
}

bool ReportGroupSet::SetGroupCheckedByPath(const ReportGroupPath& path, bool checked) {
  // For an empty path the group is null and the call is refused, so the 0 is never used.
  return SetGroupChecked(MutableGroupByPath(path), path.empty() ? 0 : path[0], checked);
}

// Checks the group, the index and the item before writing, so a refused call changes nothing and
// raises nothing. Setting the value an item already has still counts as done and raises the event.
bool ReportGroupSet::SetMemberChecked(ReportGroup* group, size_t top_index, size_t item_index, bool checked) {
  if (group == nullptr || !group->has_enabled_items || item_index >= group->items.size()) return false;
  ReportItem& item = group->items[item_index];
  if (!item.enabled) return false;
  item.checked = checked;
  Retally(top_index);
  RaiseCommand(item.command, item.id, group->id, checked);
  return true;
}

bool ReportGroupSet::SetMemberCheckedAt(size_t group_index, size_t item_index, bool checked) {
  return SetMemberChecked(group_index < groups_.size() ? &groups_[group_index] : nullptr, group_index, item_index,
                          checked);
}

bool ReportGroupSet::SetMemberCheckedByPath(const ReportGroupPath& path, size_t item_index, bool checked) {
  return SetMemberChecked(MutableGroupByPath(path), path.empty() ? 0 : path[0], item_index, checked);
}

ReportSelectionTotals ReportGroupSet::SelectionTotals() const {
  PlainCount count;
  for (const ReportGroup& group : groups_) CountPlain(group, count);
  return {count.checked, count.checked_size};
}

// Checkable means that at least one group in this subtree has two or more enabled members;
// otherwise nothing could be checked while keeping one.
bool ReportGroupSet::IsGroupCheckable(size_t index) const {
  return index < groups_.size() && groups_[index].has_enabled_items && KeepOneOf(groups_[index]).capacity != 0;
}

bool ReportGroupSet::AnyGroupCheckable() const {
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (IsGroupCheckable(i)) return true;
  }
  return false;
}

// Two of three enabled members checked is the full capacity and reads as checked, not partly
// checked.
ReportCheckState ReportGroupSet::KeepOneGroupState(size_t index) const {
  if (index >= groups_.size()) return sessions::kUnchecked;
  const KeepOneCount count = KeepOneOf(groups_[index]);
  return CheckStateOf(count.capacity, count.checked);
}

ReportCheckState ReportGroupSet::GetDuplicateCheckState() const {
  KeepOneCount count;
  for (const ReportGroup& group : groups_) CountKeepOne(group, count);
  return CheckStateOf(count.capacity, count.checked);
}

bool ReportGroupSet::SetMemberCheckedKeepOne(size_t group_index, size_t item_index, bool checked) {
  if (group_index >= groups_.size()) return false;
  ReportGroup& group = groups_[group_index];
  if (!group.has_enabled_items || item_index >= group.items.size()) return false;
  ReportItem& item = group.items[item_index];
  // Unlike plain checking, an unchanged value is refused, so no event goes out for it.
  if (!item.enabled || item.checked == checked) return false;
  if (checked) {
    uint64_t enabled = 0;
    uint64_t already = 0;
    for (const ReportItem& member : group.items) {
      if (!member.enabled) continue;
      ++enabled;
      if (member.checked) ++already;
    }
    if (enabled < 2) return false;
    // With A and B checked out of three enabled members, checking C would leave none. The first
    // other checked member, A, is unchecked instead, leaving B and C. The event below names C
    // alone, so a listener has to read the other members again.
    if (already >= enabled - 1) {
      auto other = std::find_if(group.items.begin(), group.items.end(), [&](const ReportItem& member) {
        return &member != &item && member.enabled && member.checked;
      });
      if (other == group.items.end()) return false;
      other->checked = false;
    }
  }
  item.checked = checked;
  Retally(group_index);
  RaiseCommand(item.command, item.id, group.id, checked);
  return true;
}

// Refuses a request that the current state already meets, and checking where no subgroup has two
// enabled members. Past these tests the change goes through ApplyKeptMember for the whole subtree.
bool ReportGroupSet::SetGroupCheckedKeepOne(size_t index, bool checked) {
  if (index >= groups_.size() || !groups_[index].has_enabled_items) return false;
  const ReportCheckState state = KeepOneGroupState(index);
  if (checked && (!IsGroupCheckable(index) || state == sessions::kChecked)) return false;
  if (!checked && state == sessions::kUnchecked) return false;
  ReportGroup& group = groups_[index];
  ApplyKeptMember(group, checked);
  Retally(index);
  RaiseCommand(group.command, 0, group.id, checked);
  return true;
}

// The same refusals as for one group, judged over the whole set and before any group is touched.
// Groups with one enabled member are passed through as well, and that member ends up unchecked.
bool ReportGroupSet::SetAllCheckedKeepOne(bool checked) {
  const ReportCheckState state = GetDuplicateCheckState();
  if (!checked && state == sessions::kUnchecked) return false;
  if (checked && (!AnyGroupCheckable() || state == sessions::kChecked)) return false;
  for (size_t i = 0; i < groups_.size(); ++i) {
    ApplyKeptMember(groups_[i], checked);
    Retally(i);
  }
  RaiseCommand(kReportAllRowsCommand, 0, 0, checked);
  return true;
}

}  // namespace sarnovel::report
