// Whether the copy a duplicate clean keeps is one that stays: removing a file is safe only while
// another copy of its bytes is kept by the same account and no one else can take it away.
#pragma once

#include <sys/stat.h>

#include <string_view>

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
};

// The kept copy stays when its owner is the target's and only what could already change or take
// the target can change or take it: the copy is writable by group or others only where the
// target is too (for the group, the same group); its folder is owned by the target's owner or
// root, and writable by group or others only with the sticky bit, or where the target's own
// folder is as open (the same owner, group and write bits).
KeptCopyAnswer JudgeKeptCopy(const FileInFolder& target, const FileInFolder& kept);
inline bool KeptCopyStays(const FileInFolder& target, const FileInFolder& kept) {
  return JudgeKeptCopy(target, kept) == KeptCopyAnswer::kStays;
}

// Opens the file at a full path (UTF-8) from "/" as OpenWithFolder opens it and reads it and its
// folder, as the rule reads them: after a clean, why a duplicate stayed. False when it cannot be
// opened (*err the errno value; EINVAL for a path that is not absolute) or is no regular file
// (*err 0).
bool FileInFolderAt(std::string_view path, FileInFolder* out, int* err);

}  // namespace sarnovel::platform
