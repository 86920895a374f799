// The POSIX access ACL of a file or folder (its `system.posix_acl_access` attribute), and who it
// lets write besides the owner: the mode's group bits alone do not say, since with an ACL they
// are the mask over named users and groups.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sarnovel::platform {

struct AccessAcl {
  enum class State {
    kNone,  // no ACL beyond the mode (ENODATA), or none supported (EOPNOTSUPP)
    kRead,
    kUnreadable,  // any other failure, or an attribute that is not a well-formed access ACL
  };
  struct Entry {
    uint16_t tag = 0;
    uint16_t perm = 0;
    uint32_t id = 0;
  };
  State state = State::kNone;
  std::vector<Entry> entries;
};

// Reads the ACL of what `fd` refers to. An O_PATH descriptor answers no attribute calls, so it is
// read through /proc/self/fd (a lookup, no further descriptor).
AccessAcl ReadAccessAcl(int fd);

// Decodes the attribute's bytes (version 2, entries of tag, permissions and id, little-endian).
AccessAcl DecodeAccessAcl(const void* bytes, size_t size);

// Who besides the owner may write a file or folder, by its mode and, where one was read, its ACL:
// the group and the named users and groups whose entries, limited by the mask, grant write, and
// others. The entries that do not grant it are listed too: they keep their accounts from
// others' write (and a named user from the write of its groups).
struct Writers {
  bool others = false;
  std::vector<uint32_t> users;
  std::vector<uint32_t> groups;  // the owning group among them where it may write
  std::vector<uint32_t> refused_users;
  std::vector<uint32_t> refused_groups;
};
Writers WritersOf(const struct stat& info, const AccessAcl& acl);

}  // namespace sarnovel::platform
