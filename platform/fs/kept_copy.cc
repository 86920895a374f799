#include "platform/fs/kept_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/fs/directory.h"

namespace sarnovel::platform {
namespace {

bool Unreadable(const AccessAcl& acl) { return acl.state == AccessAcl::State::kUnreadable; }

bool Has(const std::vector<uint32_t>& ids, uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Who may write a file or folder besides `owner` and root, whom no entry names as another account.
Writers OtherWriters(const struct stat& info, const AccessAcl& acl, uid_t owner) {
  Writers writers = WritersOf(info, acl);
  const auto owner_or_root = [&](uint32_t user) { return user == owner || user == 0; };
  std::erase_if(writers.users, owner_or_root);
  std::erase_if(writers.refused_users, owner_or_root);
  return writers;
}

// A group that only `owner` is in (asked only when `groups` is given).
bool GroupOfOne(uid_t owner, uint32_t group, GroupsOfOne* groups) {
  return groups != nullptr && groups->Alone(owner, static_cast<gid_t>(group));
}

bool NoOtherWriter(const Writers& writers, uid_t owner, GroupsOfOne* groups) {
  return !writers.others && writers.users.empty() &&
         std::all_of(writers.groups.begin(), writers.groups.end(),
                     [&](uint32_t group) { return GroupOfOne(owner, group, groups); });
}

// Whether every account that `writers` lets write may already write what `granted` was read of.
// A named user's entry decides before its groups', and a group's before others': an account
// that `granted` refuses by such an entry is covered only where `writers` refuses it as well.
// A group of one lets no other account write, whether `granted` lets it write or not.
bool Covers(const Writers& granted, const Writers& writers, uid_t owner, GroupsOfOne* groups) {
  for (const uint32_t user : writers.users) {
    if (!Has(granted.users, user)) return false;
  }
  bool group_write = false;
  for (const uint32_t group : writers.groups) {
    if (GroupOfOne(owner, group, groups)) continue;
    if (!Has(granted.groups, group)) return false;
    group_write = true;
  }
  if (group_write || writers.others) {
    for (const uint32_t user : granted.refused_users) {
      if (!Has(writers.refused_users, user)) return false;
    }
  }
  if (writers.others) {
    if (!granted.others) return false;
    for (const uint32_t group : granted.refused_groups) {
      if (!Has(writers.groups, group) && !Has(writers.refused_groups, group)) return false;
    }
  }
  return true;
}

}  // namespace

UniqueFd OpenWithFolder(std::string_view root, std::string_view below, int flags, FileInFolder* seen, int* err) {
  *err = 0;
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);
  const size_t slash = below.rfind('/');
  const std::string name(slash == std::string_view::npos ? below : below.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") {
    *err = name.empty() ? ENOENT : EXDEV;
    return UniqueFd();
  }
  UniqueFd at = OpenDirectory(root, FollowRule::kLastComponent, err);
  if (!at.valid()) return at;
  if (slash != std::string_view::npos) {
    UniqueFd inner = OpenBeneath(at.get(), below.substr(0, slash), O_PATH | O_DIRECTORY, err);
    if (!inner.valid()) return inner;
    at = std::move(inner);
  }
  if (::fstat(at.get(), &seen->folder) != 0) {
    *err = errno;
    return UniqueFd();
  }
  // Read while the folder is held: by path afterwards it could be another folder's.
  seen->folder_acl = ReadAccessAcl(at.get());
  UniqueFd fd(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &seen->file) != 0) {
    *err = errno;
    return UniqueFd();
  }
  seen->file_acl = ReadAccessAcl(fd.get());
  return fd;
}

KeptCopyAnswer JudgeKeptCopy(const FileInFolder& target, const FileInFolder& kept, GroupsOfOne* groups) {
  const uid_t owner = target.file.st_uid;
  if (kept.file.st_uid != owner) return KeptCopyAnswer::kOtherOwner;
  if (Unreadable(target.file_acl) || Unreadable(target.folder_acl) || Unreadable(kept.file_acl) ||
      Unreadable(kept.folder_acl)) {
    return KeptCopyAnswer::kExposed;
  }
  // Whoever could empty or replace the copy could already do so to the target.
  const Writers changers = OtherWriters(kept.file, kept.file_acl, owner);
  if (!Covers(OtherWriters(target.file, target.file_acl, owner), changers, owner, groups)) {
    return KeptCopyAnswer::kExposed;
  }
  // A folder's owner may remove any name in it; so may anyone who may write to it, unless the
  // sticky bit keeps names to their owners.
  const struct stat& folder = kept.folder;
  if (folder.st_uid != owner && folder.st_uid != 0) return KeptCopyAnswer::kExposed;
  if ((folder.st_mode & S_ISVTX) != 0) return KeptCopyAnswer::kStays;
  const Writers removers = OtherWriters(folder, kept.folder_acl, owner);
  if (NoOtherWriter(removers, owner, groups)) return KeptCopyAnswer::kStays;
  // As open as the target's own folder: nothing is exposed that was not. A sticky one keeps the
  // target from those who could write to it.
  if ((target.folder.st_mode & S_ISVTX) != 0) return KeptCopyAnswer::kExposed;
  return Covers(OtherWriters(target.folder, target.folder_acl, owner), removers, owner, groups)
             ? KeptCopyAnswer::kStays
             : KeptCopyAnswer::kExposed;
}

bool FileInFolderAt(std::string_view path, FileInFolder* out, int* err) {
  if (path.empty() || path.front() != '/') {
    *err = EINVAL;
    return false;
  }
  UniqueFd fd = OpenWithFolder("/", path.substr(1), O_PATH, out, err);
  if (!fd.valid()) return false;
  *err = 0;
  return S_ISREG(out->file.st_mode);
}

}  // namespace sarnovel::platform
