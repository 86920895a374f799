// The last check before a duplicate is deleted: is the file still byte for byte the same as a
// member of its group that stays? A 32-bit hash, the size and two samples only make a match
// likely; users delete duplicates permanently, so the clean pass removes a duplicate row's
// file only after this says kIdentical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/dup/duplicate_candidate.h"
#include "engine/src/hash/cancel_word.h"

namespace sarnovel::platform {
class GroupsOfOne;
}  // namespace sarnovel::platform

namespace sarnovel::duplicate {

// What the scan saw of a file: its size and its last-write time as a UTC file time, and which
// file it was (device and inode) when the walk knew it.
struct FileSnapshot {
  int64_t size = 0;
  uint64_t utc_file_time = 0;
  std::optional<FileIdentity> identity = {};
};

enum class CompareResult : uint32_t {
  kIdentical = 0,   // same size and time as scanned, same bytes, two different files
  kDifferent = 1,   // the contents differ
  kChanged = 2,     // a file's size or time is not what the scan saw, or changed while read
  kUnreadable = 3,  // a file cannot be opened as a regular file or read
  kSameFile = 4,    // both paths name one file (hard links): removing one frees nothing
  kCancelled = 5,
  kNoDescriptor = 6,  // a file could not be opened for want of a descriptor (EMFILE, ENFILE)
  kKeptExposed = 7,   // the kept file is not one that stays (platform::KeptCopyStays)
};

struct CompareOutcome {
  CompareResult result = CompareResult::kUnreadable;
  // Device and inode of the file at `remove_path` as compared. The clean pass checks that the
  // name it unlinks still names this file, so nothing swapped in after the comparison is removed.
  FileIdentity removed_identity;
};

// Reads both files to their end (1 MiB blocks) and compares them. Each is opened as the removal
// reaches it: from "/" with no link on the way (hash::WalkedReach with no root); a file that is
// not the one the scan saw (its identity, where known) counts as changed. Sizes and times are
// checked on the open descriptors before and after reading. Before reading, the kept file and
// the folder it was opened in must make it a copy that stays, judged by their descriptors (with
// `groups`, a group of one is no other account: platform::JudgeKeptCopy).
CompareOutcome CompareBeforeRemoval(std::u16string_view remove_path, const FileSnapshot& remove_seen,
                                    std::u16string_view keep_path, const FileSnapshot& keep_seen,
                                    const hash::CancelWord& cancel, platform::GroupsOfOne* groups = nullptr);

// A member of the duplicate's group that stays, as the scan saw it.
struct KeptFile {
  std::u16string path;
  FileSnapshot seen;
};

// The clean pass's check for one duplicate row: compares it with the kept members in order
// until one is readable, unchanged and a copy that stays. kIdentical allows the removal; anything
// else (the contents differ, the duplicate or every kept member changed, cannot be read or could
// be taken away by another account, a hard link of a kept member, no kept member at all, cancel)
// refuses it, and the row counts as failed;
// kNoDescriptor ends the pass (the rows left would fail only for want of a descriptor).
CompareOutcome CheckDuplicateBeforeRemoval(std::u16string_view path, const FileSnapshot& seen,
                                           const std::vector<KeptFile>& kept, const hash::CancelWord& cancel,
                                           platform::GroupsOfOne* groups = nullptr);

}  // namespace sarnovel::duplicate
