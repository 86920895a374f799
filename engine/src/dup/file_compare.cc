#include "engine/src/dup/file_compare.h"

#include <cerrno>
#include <cstring>

#include "engine/src/hash/file_hash.h"
#include "engine/src/hash/regular_file.h"
#include "platform/fs/group_of_one.h"
#include "platform/fs/kept_copy.h"
#include "platform/os/file_time.h"

namespace sarnovel::duplicate {
namespace {

bool Matches(const struct stat& info, const FileSnapshot& seen) {
  return info.st_size == seen.size && platform::FileTimeFromTimespec(info.st_mtim) == seen.utc_file_time;
}

bool StillMatches(const hash::RegularFile& file, const FileSnapshot& seen) {
  struct stat info {};
  return file.Restat(&info) && Matches(info, seen);
}

}  // namespace

CompareOutcome CompareBeforeRemoval(std::u16string_view remove_path, const FileSnapshot& remove_seen,
                                    std::u16string_view keep_path, const FileSnapshot& keep_seen,
                                    const hash::CancelWord& cancel, platform::GroupsOfOne* groups) {
  CompareOutcome outcome;
  hash::RegularFile remove, keep;
  platform::FileInFolder removed, kept;
  const WalkedReach remove_reach{0, remove_seen.identity}, keep_reach{0, keep_seen.identity};
  if (!remove.Open(remove_path, true, remove_reach, &removed) || !keep.Open(keep_path, true, keep_reach, &kept)) {
    // Another file in the place of the one scanned: changed, like one with another size or time.
    if (errno == ESTALE) outcome.result = CompareResult::kChanged;
    if (hash::ThreadOpenLackedDescriptor()) outcome.result = CompareResult::kNoDescriptor;
    return outcome;
  }
  outcome.removed_identity =
      FileIdentity{static_cast<uint64_t>(remove.info().st_dev), static_cast<uint64_t>(remove.info().st_ino)};
  if (remove.info().st_dev == keep.info().st_dev && remove.info().st_ino == keep.info().st_ino) {
    outcome.result = CompareResult::kSameFile;
    return outcome;
  }
  if (!Matches(remove.info(), remove_seen) || !Matches(keep.info(), keep_seen)) {
    outcome.result = CompareResult::kChanged;
    return outcome;
  }
  const bool stays = platform::KeptCopyStays(removed, kept, groups);
  // A group's answer lost for want of a descriptor says nothing of the copy.
  const bool lacked = groups != nullptr && groups->TakeLackedDescriptor();
  if (!stays) {
    outcome.result = lacked ? CompareResult::kNoDescriptor : CompareResult::kKeptExposed;
    return outcome;
  }

  unsigned char* a = hash::ThreadReadBuffer();
  unsigned char* b = hash::ThreadSecondReadBuffer();
  if (a == nullptr || b == nullptr) return outcome;
  uint64_t offset = 0;
  for (;;) {
    if (cancel.IsSet()) {
      outcome.result = CompareResult::kCancelled;
      return outcome;
    }
    const int64_t got_a = remove.ReadAt(a, hash::kFileReadBlock, offset);
    const int64_t got_b = keep.ReadAt(b, hash::kFileReadBlock, offset);
    if (got_a < 0 || got_b < 0) return outcome;
    if (got_a != got_b) {
      // Equal sizes were checked: a length difference means a file changed under us.
      outcome.result = CompareResult::kChanged;
      return outcome;
    }
    if (std::memcmp(a, b, static_cast<std::size_t>(got_a)) != 0) {
      outcome.result = CompareResult::kDifferent;
      return outcome;
    }
    if (got_a == 0) break;
    offset += static_cast<uint64_t>(got_a);
  }
  // Written to while being read: what was compared is not what would be removed.
  outcome.result = StillMatches(remove, remove_seen) && StillMatches(keep, keep_seen) ? CompareResult::kIdentical
                                                                                      : CompareResult::kChanged;
  return outcome;
}

CompareOutcome CheckDuplicateBeforeRemoval(std::u16string_view path, const FileSnapshot& seen,
                                           const std::vector<KeptFile>& kept, const hash::CancelWord& cancel,
                                           platform::GroupsOfOne* groups) {
  CompareOutcome outcome;
  for (const KeptFile& keeper : kept) {
    outcome = CompareBeforeRemoval(path, seen, keeper.path, keeper.seen, cancel, groups);
    // Only a kept member that changed, cannot be read or does not stay lets another one answer
    // instead. (A duplicate that is not the scanned file any more changed whatever member it is
    // compared with.)
    if (outcome.result != CompareResult::kChanged && outcome.result != CompareResult::kUnreadable &&
        outcome.result != CompareResult::kKeptExposed) {
      return outcome;
    }
  }
  return outcome;
}

}  // namespace sarnovel::duplicate
