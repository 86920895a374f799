#include "engine/src/clean/clean_pass.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/src/clean/guarded_removal.h"
#include "engine/src/dup/file_compare.h"
#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "platform/fs/group_of_one.h"

namespace sarnovel::engine {
namespace {

constexpr uint64_t kNoRow = UINT64_MAX;

std::function<void(std::u16string_view)> before_emptied_folder_removal;

// Checks the selection against the rows and gives the row indexes to clean.
sn_status SelectTargets(const sn_product_scan* scan, const uint64_t* ids, uint64_t count, std::vector<size_t>* targets)
    REQUIRES(scan->mutex) {
  std::vector<uint64_t> index_of(static_cast<size_t>(scan->next_row_id), kNoRow);
  for (size_t i = 0; i < scan->rows.size(); ++i) {
    const uint64_t id = scan->rows[i].info.row_id;
    if (id < scan->next_row_id) index_of[static_cast<size_t>(id)] = i;
  }
  std::vector<bool> selected(scan->rows.size(), false);
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t id = ids[k];
    if (id >= scan->next_row_id || index_of[static_cast<size_t>(id)] == kNoRow) return SN_INVALID_ARGUMENT;
    const size_t index = static_cast<size_t>(index_of[static_cast<size_t>(id)]);
    const ReportRow& row = scan->rows[index];
    if (row.info.cleanable == 0 || row.info.cleaned != 0 || selected[index]) return SN_INVALID_ARGUMENT;
    selected[index] = true;
    targets->push_back(index);
  }
  if (scan->request.mode == SN_MODE_DUPLICATE) {
    // Each duplicate group keeps at least one file.
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> groups;  // members, selected
    for (size_t i = 0; i < scan->rows.size(); ++i) {
      const ReportRow& row = scan->rows[i];
      if (row.info.kind != SN_ROW_DUPLICATE_FILE || row.info.cleanable == 0 || row.info.cleaned != 0) continue;
      auto& group = groups[row.info.group_id];
      ++group.first;
      if (selected[i]) ++group.second;
    }
    for (const auto& [id, group] : groups) {
      if (group.first > 0 && group.first == group.second) return SN_INVALID_ARGUMENT;
    }
  }
  return SN_OK;
}

struct Target {
  std::u16string path;
  std::u16string rule_folder;
  Snapshot snapshot;
  int64_t size = 0;
  bool duplicate = false;  // compared byte for byte with a kept member of its group first
  uint64_t group_id = 0;
  duplicate::FileSnapshot seen;
};

// What the scan saw of a duplicate row's file, its identity included: the compare reads only that file.
duplicate::FileSnapshot SeenOf(const ReportRow& row) {
  duplicate::FileSnapshot seen{row.info.size, row.modified_utc, std::nullopt};
  if (row.identity_known) seen.identity = duplicate::FileIdentity{row.device, row.inode};
  return seen;
}

// The members of each duplicate group that this pass leaves in place, as the scan saw them.
using KeptMembers = std::unordered_map<uint64_t, std::vector<duplicate::KeptFile>>;

KeptMembers KeptMembersOf(const sn_product_scan* scan, const std::vector<size_t>& targets) REQUIRES(scan->mutex) {
  std::vector<bool> selected(scan->rows.size(), false);
  for (const size_t index : targets) selected[index] = true;
  KeptMembers kept;
  for (size_t i = 0; i < scan->rows.size(); ++i) {
    const ReportRow& row = scan->rows[i];
    if (row.info.kind != SN_ROW_DUPLICATE_FILE || row.info.cleaned != 0 || selected[i]) continue;
    kept[row.info.group_id].push_back(duplicate::KeptFile{row.path().str(), SeenOf(row)});
  }
  return kept;
}

// A 32-bit hash, the size and two samples only make a match likely: a duplicate goes only when
// its bytes equal a kept member's, and only if the name still holds the file that was compared
// (the scan's file: the compare read only that one).
duplicate::CompareResult ConfirmDuplicate(const Target& target, const KeptMembers& kept,
                                          const std::atomic<uint32_t>* cancel, platform::GroupsOfOne* groups,
                                          Snapshot* snapshot) {
  static const std::vector<duplicate::KeptFile> kNone;
  const auto group = kept.find(target.group_id);
  const duplicate::CompareOutcome outcome = duplicate::CheckDuplicateBeforeRemoval(
      target.path, target.seen, group == kept.end() ? kNone : group->second, CancelFlag(cancel), groups);
  if (outcome.result != duplicate::CompareResult::kIdentical) return outcome.result;
  if (!snapshot->check_identity) {
    snapshot->check_identity = true;
    snapshot->device = outcome.removed_identity.device;
    snapshot->inode = outcome.removed_identity.inode;
  }
  return outcome.result;
}

// The emptied parent of a cleaned junk file, when the clean may try to remove it.
bool ParentToTry(const Target& target, std::u16string* parent) {
  const size_t slash = target.path.find_last_of(IsPosixPath(target.path) ? u"/" : u"/\\");
  if (slash == std::u16string::npos || slash == 0) return false;
  parent->assign(target.path, 0, slash);
  // The folder a rule names belongs to the program that keeps it there; only folders below it go.
  if (target.rule_folder.empty()) return true;
  const std::u16string rule = CanonicalPath(target.rule_folder);
  return IsPathUnder(*parent, rule) && parent->size() > rule.size();
}

Target TargetOf(const ReportRow& row) {
  Target target;
  target.path = row.path();
  target.rule_folder = row.rule_folder;
  target.size = row.info.size;
  target.snapshot.size = row.info.size;
  // Rows that carry their UTC time are compared on it, so a zone change does not matter.
  if (row.modified_utc != 0) {
    target.snapshot.time = row.modified_utc;
    target.snapshot.clock = SnapshotClock::kUtcFileTime;
  } else {
    target.snapshot.time = row.info.modified;
  }
  if (row.identity_known) {
    target.snapshot.check_identity = true;
    target.snapshot.device = row.device;
    target.snapshot.inode = row.inode;
  }
  if (row.info.kind == SN_ROW_DUPLICATE_FILE) {
    target.duplicate = true;
    target.group_id = row.info.group_id;
    target.seen = SeenOf(row);
  }
  return target;
}

bool SameParent(std::u16string_view a, std::u16string_view b) {
  const size_t slash_a = a.find_last_of(u'/');
  const size_t slash_b = b.find_last_of(u'/');
  return slash_a == slash_b && slash_a != std::u16string_view::npos && a.substr(0, slash_a) == b.substr(0, slash_b);
}

}  // namespace

void SetBeforeEmptiedFolderRemovalForTest(std::function<void(std::u16string_view folder)> hook) {
  before_emptied_folder_removal = std::move(hook);
}

sn_status FinishCleanPass(sn_product_scan* scan, sn_status result) {
  platform::MutexLock lock(scan->mutex);
  result = PassResult(result, CleanPass(scan).End(), CancelRule::kCancelWins);
  scan->clean.result = result;
  scan->clean.state = EndStateOf(result);
  return result;
}

sn_status ProductScanStartClean(sn_product_scan* scan, const uint64_t* row_ids, uint64_t count) {
  if (scan == nullptr || (count > 0 && row_ids == nullptr)) return SN_INVALID_ARGUMENT;
  if (scan->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  BusyHold busy(scan);

  std::vector<size_t> targets;
  std::vector<Target> plan;  // what each target's removal needs, copied once under the mutex
  KeptMembers kept;          // duplicate cleans: what each group keeps
  bool junk = false;
  bool began = false;
  try {
    platform::MutexLock lock(scan->mutex);
    if (scan->progress.state == SN_STATE_RUNNING || scan->clean.state == SN_STATE_RUNNING) return SN_BUSY;
    if (scan->progress.state == SN_STATE_IDLE || scan->progress.state == SN_STATE_FAILED) return SN_WRONG_STATE;
    const sn_status selection = SelectTargets(scan, row_ids, count, &targets);
    if (selection != SN_OK) return selection;
    scan->clean = sn_clean_progress{};
    scan->clean.state = SN_STATE_RUNNING;
    scan->clean.targets = count;
    CleanPass(scan).Begin();
    scan->cleaned = scan->failed = scan->bytes_freed = 0;
    began = true;
    junk = scan->request.mode == SN_MODE_JUNK;
    if (junk) {
      std::stable_sort(targets.begin(), targets.end(), [&](size_t a, size_t b) REQUIRES(scan->mutex) {
        return scan->rows[a].path().size() > scan->rows[b].path().size();
      });
    }
    plan.reserve(targets.size());
    for (const size_t index : targets) plan.push_back(TargetOf(scan->rows[index]));
    if (scan->request.mode == SN_MODE_DUPLICATE) kept = KeptMembersOf(scan, targets);
  } catch (...) {
    if (!began) return SN_FAILURE;  // nothing changed
  }
  if (began && plan.size() != targets.size()) {
    try {
      return FinishCleanPass(scan, SN_FAILURE);  // the plan could not be made
    } catch (...) {
      return SN_FAILURE;
    }
  }

  try {
    RemovalSession removal;
    platform::GroupsOfOne groups;  // asked once per owner and group in this pass
    for (size_t k = 0; k < targets.size(); ++k) {
      if (scan->clean_cancel.load(std::memory_order_acquire) != 0) return FinishCleanPass(scan, SN_CANCELLED);
      const Target& target = plan[k];
      Snapshot snapshot = target.snapshot;
      duplicate::CompareResult compared = target.duplicate
                                              ? ConfirmDuplicate(target, kept, &scan->clean_cancel, &groups, &snapshot)
                                              : duplicate::CompareResult::kIdentical;
      // The folder the last removal kept open may be the descriptor the compare lacked: it is let
      // go of and the compare, which only reads, made again.
      if (compared == duplicate::CompareResult::kNoDescriptor && removal.Release()) {
        compared = ConfirmDuplicate(target, kept, &scan->clean_cancel, &groups, &snapshot);
      }
      if (scan->clean_cancel.load(std::memory_order_acquire) != 0) return FinishCleanPass(scan, SN_CANCELLED);
      // Files left unread for want of a descriptor did not differ: the pass cannot go on.
      if (compared == duplicate::CompareResult::kNoDescriptor) return FinishCleanPass(scan, SN_FAILURE);
      const bool confirmed = compared == duplicate::CompareResult::kIdentical;
      const bool removed = confirmed && removal.DeleteSnapshot(target.path, snapshot);
      // A folder that could not be opened for want of a descriptor says nothing of its file.
      if (confirmed && !removed && removal.lacked_descriptor()) return FinishCleanPass(scan, SN_FAILURE);
      {
        platform::MutexLock lock(scan->mutex);
        if (removed) {
          scan->rows[targets[k]].info.cleaned = 1;
          ++scan->cleaned;
          if (target.size > 0) scan->bytes_freed += static_cast<uint64_t>(target.size);
        } else {
          ++scan->failed;
        }
        ++scan->clean.processed;
      }
      // The emptied parent is tried once its last target in a row of same-folder targets is done
      // (earlier it still holds that target); a parent still holding anything is left at once. The
      // folder is held only for the targets of it that follow: it is let go of before the next
      // folder's chain or the parent's removal opens theirs, and only the folder it was (its
      // device and inode) is removed.
      const bool last_of_folder = k + 1 == targets.size() || !SameParent(target.path, plan[k + 1].path);
      std::u16string parent;
      std::optional<FolderIdentity> emptied;
      if (removed && junk && last_of_folder && ParentToTry(target, &parent)) emptied = removal.EmptiedParent();
      if (last_of_folder) removal.Release();
      if (emptied) {
        if (before_emptied_folder_removal) before_emptied_folder_removal(parent);
        RemoveEmptiedFolder(parent, *emptied);
      }
    }
    sn_status result = SN_OK;
    {
      platform::MutexLock lock(scan->mutex);
      if (scan->cleaned == 0 && scan->failed > 0) result = SN_FAILURE;
    }
    return FinishCleanPass(scan, result);
  } catch (...) {
    try {
      return FinishCleanPass(scan, SN_FAILURE);
    } catch (...) {
      return SN_FAILURE;
    }
  }
}

sn_status ProductScanCancelClean(sn_product_scan* scan) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  if (scan->clean.state == SN_STATE_RUNNING) CleanPass(scan).Request();
  return SN_OK;
}

sn_status ProductScanPollClean(sn_product_scan* scan, sn_clean_progress* progress) {
  if (scan == nullptr || progress == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  *progress = scan->clean;
  return SN_OK;
}

sn_status ProductScanPollCleanDetailed(sn_product_scan* scan, sn_clean_progress_detailed* progress) {
  if (scan == nullptr || progress == nullptr || progress->struct_size < sizeof(sn_clean_progress_detailed)) {
    return SN_INVALID_ARGUMENT;
  }
  platform::MutexLock lock(scan->mutex);
  progress->struct_size = sizeof(sn_clean_progress_detailed);
  progress->state = scan->clean.state;
  progress->targets = scan->clean.targets;
  progress->processed = scan->clean.processed;
  progress->cleaned = scan->cleaned;
  progress->failed = scan->failed;
  progress->bytes_freed = scan->bytes_freed;
  progress->result = scan->clean.result;
  progress->reserved = 0;
  return SN_OK;
}

}  // namespace sarnovel::engine
