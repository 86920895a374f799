// Whether the copy a duplicate clean keeps is one that stays: removing a file is safe only while
// another copy of its bytes is kept by the same account and no one else can take it away.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

// What the rule reads of a file and of the folder it was opened in, each by fstat of its own
// descriptor: a lookup by path afterwards could find other files.
struct FileInFolder {
  struct stat file {};
  struct stat folder {};
};

// Opens `below` (names joined by '/') under the folder `root` opens as OpenDirectory with
// kLastComponent opens it ("/" for an absolute path's whole length), without following a link on
// the way or at the end, as OpenBeneath does; *folder gets the fstat of the last folder on the
// way. The root is closed before the file is opened and the folder right after, so no more than
// two descriptors are held at once. On failure an invalid fd and *err set to the errno value.
UniqueFd OpenWithFolder(std::string_view root, std::string_view below, int flags, struct stat* folder, int* err);

enum class KeptCopyAnswer {
  kStays,
  kOtherOwner,  // the kept copy belongs to another account than the target's owner
  kExposed,     // another account could remove or change it
  kUnknown,     // either file could not be opened, or is not a regular file
};

// The kept copy stays when its owner is the target's and only what could already change or take
// the target can change or take it: the copy is writable by group or others only where the
// target is too (for the group, the same group); its folder is owned by the target's owner or
// root, and writable by group or others only with the sticky bit, or where the target's own
// folder is as open (the same owner, group and write bits). Never kUnknown.
KeptCopyAnswer JudgeKeptCopy(const FileInFolder& target, const FileInFolder& kept);
inline bool KeptCopyStays(const FileInFolder& target, const FileInFolder& kept) {
  return JudgeKeptCopy(target, kept) == KeptCopyAnswer::kStays;
}

// The rule asked of two files by their full paths (UTF-8), each opened from "/" as
// OpenWithFolder opens it: after a clean, why a duplicate stayed.
KeptCopyAnswer KeptCopyAt(std::string_view target_path, std::string_view kept_path);

// A file of a duplicate group as a clean's report holds it afterwards.
struct DuplicateMember {
  uint64_t group = 0;
  bool selected = false;  // the clean was asked to remove it
  bool cleaned = false;
  std::string path;  // full path, UTF-8
};

// Why a clean left duplicates in place: the indexes of the selected members not cleaned of which
// no kept member of their group (neither selected nor cleaned) is a copy that stays, and one at
// least could be taken away by another account.
std::vector<size_t> LeftForExposedCopies(const std::vector<DuplicateMember>& members);

}  // namespace sarnovel::platform
