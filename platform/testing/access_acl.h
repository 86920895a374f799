// Test support: gives a file or folder a POSIX access ACL as setfacl would, written as its
// `system.posix_acl_access` attribute.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::platform::testing {

struct AclGrant {
  bool group = false;  // a named group, else a named user
  uint32_t id = 0;
  uint16_t perm = 0;  // 4 read, 2 write, 1 search or execute
};

// The mode's owner, group and other entries with `grants` added (`grants` must list named users
// and groups each in ascending id order: the kernel refuses others) and the mask `mask`, by default their union with
// the group's bits, as setfacl makes it (the mode's group bits become the mask). False, errno set, where the file
// system refuses (EOPNOTSUPP without ACL support).
inline bool GiveAcl(const std::string& path, const std::vector<AclGrant>& grants, int mask_bits = -1) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::string bytes;
  const auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  put(2, 4);
  const uint16_t group_bits = (info.st_mode >> 3) & 7;
  uint16_t mask = group_bits;
  entry(0x01, (info.st_mode >> 6) & 7, UINT32_MAX);
  for (const AclGrant& grant : grants) {
    if (!grant.group) entry(0x02, grant.perm, grant.id);
  }
  entry(0x04, group_bits, UINT32_MAX);
  for (const AclGrant& grant : grants) {
    if (grant.group) entry(0x08, grant.perm, grant.id);
    mask |= grant.perm;
  }
  entry(0x10, mask_bits < 0 ? mask : static_cast<uint16_t>(mask_bits), UINT32_MAX);
  entry(0x20, info.st_mode & 7, UINT32_MAX);
  return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace sarnovel::platform::testing
