/*
 * Turns the raw bytes of a file's ACL attribute into a list of accounts that may or may not write
 * it. ReadAccessAcl fetches the bytes and hands them to DecodeAccessAcl, which either accepts the
 * whole attribute or returns it as unreadable with no entries. WritersOf then sorts the entries
 * into writers and refused, and falls back to the mode bits when no ACL was read. Nothing is kept
 * between calls.
 */
#include "platform/fs/access_acl.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/sys/trusted_file.h"

namespace sarnovel::platform {
namespace {

constexpr char kAttribute[] = "system.posix_acl_access";
constexpr uint32_t kVersion = 2;
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint16_t kWrite = 0x02;

// Works from the highest byte down, so 02 00 00 00 gives 2 whatever the host's byte order.
uint32_t Little(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// fgetxattr, or for an O_PATH descriptor the same lookup through /proc; -1 with errno on failure.
ssize_t GetAttribute(int fd, void* buffer, size_t size) {
  const ssize_t got = ::fgetxattr(fd, kAttribute, buffer, size);
  if (got >= 0 || errno != EBADF) return got;
  return ::getxattr(DescriptorPath(fd).c_str(), kAttribute, buffer, size);
}

}  // namespace

AccessAcl DecodeAccessAcl(const void* bytes, size_t size) {
  AccessAcl acl;
  acl.state = AccessAcl::State::kUnreadable;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // The size is tested against 4 first because size - 4 is unsigned and would wrap. Three entries
  // make 4 + 3 * 8 = 28 bytes; 30 bytes would be refused.
  if (size < 4 || (size - 4) % 8 != 0 || Little(p, 4) != kVersion) return acl;
  for (size_t at = 4; at < size; at += 8) {
    const AccessAcl::Entry entry{static_cast<uint16_t>(Little(p + at, 2)), static_cast<uint16_t>(Little(p + at + 2, 2)),
                                 Little(p + at + 4, 4)};
    if (entry.tag != kUserObj && entry.tag != kUser && entry.tag != kGroupObj && entry.tag != kGroup &&
        entry.tag != kMask && entry.tag != kOther) {
      acl.entries.clear();
      return acl;
    }
    acl.entries.push_back(entry);
  }
  const auto count = [&](uint16_t tag) {
    return std::count_if(acl.entries.begin(), acl.entries.end(),
                         [&](const AccessAcl::Entry& e) { return e.tag == tag; });
  };
  // One entry each for the owner, the group and others; a mask, which named entries need, at most once.
  if (count(kUserObj) != 1 || count(kGroupObj) != 1 || count(kOther) != 1 || count(kMask) > 1 ||
      (count(kMask) == 0 && count(kUser) + count(kGroup) > 0)) {
    acl.entries.clear();
    return acl;
  }
  acl.state = AccessAcl::State::kRead;
  return acl;
}

AccessAcl ReadAccessAcl(int fd) {
  unsigned char small[4 + 8 * 32];
  ssize_t got = GetAttribute(fd, small, sizeof small);
  if (got >= 0) return DecodeAccessAcl(small, static_cast<size_t>(got));
  AccessAcl acl;
  // The state is still the default kNone here, so a file without an ACL is not reported as a
  // failure.
  if (errno == ENODATA || errno == EOPNOTSUPP) return acl;
  acl.state = AccessAcl::State::kUnreadable;
  if (errno != ERANGE) return acl;
  // Longer than 32 entries: asked for its size, read again (and unreadable if it grew between).
  got = GetAttribute(fd, nullptr, 0);
  // An attribute that has vanished or is empty by now also counts as unreadable.
  if (got <= 0) return acl;
  std::string large(static_cast<size_t>(got), '\0');
  got = GetAttribute(fd, large.data(), large.size());
  return got < 0 ? acl : DecodeAccessAcl(large.data(), static_cast<size_t>(got));
}

Writers WritersOf(const struct stat& info, const AccessAcl& acl) {
  Writers writers;
  if (acl.state != AccessAcl::State::kRead) {
    writers.others = (info.st_mode & S_IWOTH) != 0;
    ((info.st_mode & S_IWGRP) ? writers.groups : writers.refused_groups).push_back(info.st_gid);
    return writers;
  }
  // Without a mask entry all three permission bits pass. The mask gets a loop of its own because
  // decoding does not check the order of entries.
  uint16_t mask = 0x07;
  for (const AccessAcl::Entry& entry : acl.entries) {
    if (entry.tag == kMask) mask = entry.perm;
  }
  for (const AccessAcl::Entry& entry : acl.entries) {
    // The mask limits every entry of the group class: the owning group, named users and groups.
    const bool write = (entry.perm & mask & kWrite) != 0;
    // Others are not limited by the mask. With mask 5, a group entry of 7 gives 7 & 5 & 2 = 0 and
    // is refused, while an others entry of 7 still writes.
    if (entry.tag == kOther) writers.others = (entry.perm & kWrite) != 0;
    if (entry.tag == kGroupObj) (write ? writers.groups : writers.refused_groups).push_back(info.st_gid);
    if (entry.tag == kGroup) (write ? writers.groups : writers.refused_groups).push_back(entry.id);
    if (entry.tag == kUser) (write ? writers.users : writers.refused_users).push_back(entry.id);
  }
  return writers;
}

}  // namespace sarnovel::platform
