// Whether the copy a duplicate clean keeps is one that stays: removing a file is safe only while
// another copy of its bytes is kept by the same account and no one else can take it away.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "platform/fs/access_acl.h"
#include "platform/fs/group_of_one.h"
#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

// What the rule reads of a file and of the folder it was opened in, each by fstat and access ACL
// of its own descriptor: a lookup by path afterwards could find other files.
struct FileInFolder {
  struct stat file {};
  struct stat folder {};
  AccessAcl file_acl;
  AccessAcl folder_acl;
};

// Opens `below` (names joined by '/') under the folder `root` opens as OpenDirectory with
// kLastComponent opens it ("/" for an absolute path's whole length), without following a link on
// the way or at the end, as OpenBeneath does; *seen gets the fstat and ACL of the file and of the
// last folder on the way. The root is closed before the file is opened and the folder right
// after, so no more than two descriptors are held at once. On failure an invalid fd and *err set
// to the errno value.
UniqueFd OpenWithFolder(std::string_view root, std::string_view below, int flags, FileInFolder* seen, int* err);

enum class KeptCopyAnswer {
  kStays,
  kOtherOwner,  // the kept copy belongs to another account than the target's owner
  kExposed,     // another account could remove or change it
};

// The kept copy stays when its owner is the target's and every other account that could change
// or remove it could already change or remove the target (root aside). Change: whoever may write
// the copy (its group, the named users and groups of its ACL, others) may write the target too
// (the same group or entry, or others). Remove: its folder is owned by the target's owner or
// root, and is sticky, or no other account may write it, or the target's own folder is not
// sticky and lets every such account write it too. A group of one (GroupsOfOne, asked only when
// `groups` is given) is no other account; nor is a named entry for the owner or root. An ACL
// that could not be read makes the copy exposed.
KeptCopyAnswer JudgeKeptCopy(const FileInFolder& target, const FileInFolder& kept, GroupsOfOne* groups = nullptr);
inline bool KeptCopyStays(const FileInFolder& target, const FileInFolder& kept, GroupsOfOne* groups = nullptr) {
  return JudgeKeptCopy(target, kept, groups) == KeptCopyAnswer::kStays;
}

// Opens the file at a full path (UTF-8) from "/" as OpenWithFolder opens it and reads it and its
// folder, as the rule reads them: after a clean, why a duplicate stayed. False when it cannot be
// opened (*err the errno value; EINVAL for a path that is not absolute) or is no regular file
// (*err 0).
bool FileInFolderAt(std::string_view path, FileInFolder* out, int* err);

}  // namespace sarnovel::platform
