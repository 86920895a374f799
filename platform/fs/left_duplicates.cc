#include "platform/fs/left_duplicates.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <unordered_map>

#include "platform/fs/kept_copy.h"
#include "platform/os/file_time.h"

namespace sarnovel::platform {
namespace {

// The size and time the row holds; the device and inode the engine checked are not in the rows
// its interface gives. The row's time is local at the scan's offset: converted at that offset, a
// clock put to another zone or season since changes nothing.
bool AsScanned(const struct stat& st, const DuplicateMember& member, int64_t scan_offset_ticks) {
  return st.st_size == member.size &&
         EngineTicksFromFileTimeAt(FileTimeFromTimespec(st.st_mtim), scan_offset_ticks) == member.modified;
}

// The name no longer leads to a regular file: gone, or a link or something else in its place or
// on its way. (0: no regular file.)
bool NoLongerThere(int err) { return err == 0 || err == ENOENT || err == ENOTDIR || err == ELOOP; }

}  // namespace

std::vector<LeftDuplicate> WhyDuplicatesWereLeft(const std::vector<DuplicateMember>& members, int64_t scan_offset_ticks,
                                                 const std::function<bool()>& stop) {
  std::unordered_map<uint64_t, std::vector<size_t>> kept;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!members[i].selected && !members[i].cleaned) kept[members[i].group].push_back(i);
  }
  // A kept member as read once, when it is still the file the scan saw.
  std::unordered_map<size_t, std::optional<FileInFolder>> kept_read;
  const auto read_kept = [&](size_t k) -> const std::optional<FileInFolder>& {
    auto [at, added] = kept_read.try_emplace(k);
    if (added) {
      FileInFolder file;
      int err = 0;
      if (FileInFolderAt(members[k].path, &file, &err) && AsScanned(file.file, members[k], scan_offset_ticks))
        at->second = file;
    }
    return at->second;
  };
  const auto stopped = [&] { return stop && stop(); };
  GroupsOfOne groups;  // as the clean asked it: a group of one is no other account

  std::vector<LeftDuplicate> left;
  for (size_t i = 0; i < members.size(); ++i) {
    const DuplicateMember& member = members[i];
    if (!member.selected || member.cleaned) continue;
    if (stopped()) break;
    FileInFolder target;
    int err = 0;
    if (!FileInFolderAt(member.path, &target, &err)) {
      if (NoLongerThere(err)) left.push_back({i, LeftReason::kChanged});
      continue;
    }
    if (!AsScanned(target.file, member, scan_offset_ticks)) {
      left.push_back({i, LeftReason::kChanged});
      continue;
    }
    std::optional<KeptCopyAnswer> first;
    const auto group = kept.find(member.group);
    if (group == kept.end()) continue;
    for (const size_t k : group->second) {
      if (stopped()) return left;
      const std::optional<FileInFolder>& copy = read_kept(k);
      if (!copy) continue;
      const KeptCopyAnswer answer = JudgeKeptCopy(target, *copy, &groups);
      // A group asked without a descriptor has no answer: the file's reason is not known.
      if (groups.TakeLackedDescriptor() || answer == KeptCopyAnswer::kStays) {
        first.reset();
        break;
      }
      if (!first) first = answer;
    }
    if (first)
      left.push_back({i, *first == KeptCopyAnswer::kOtherOwner ? LeftReason::kOtherOwner : LeftReason::kExposed});
  }
  return left;
}

}  // namespace sarnovel::platform
