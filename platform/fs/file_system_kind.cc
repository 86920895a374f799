#include "platform/fs/file_system_kind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace sarnovel::platform {
namespace {

// Magic numbers not every kernel header names.
constexpr long kConfigfsMagic = 0x62656570;
constexpr long kFusectlMagic = 0x65735543;
constexpr long kMqueueMagic = 0x19800202;

bool IsPseudoMagic(long magic) {
  switch (magic) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case kConfigfsMagic:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case kMqueueMagic:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case kFusectlMagic:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool MountTypeIs(dev_t device, std::string_view type) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return false;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string fstype;
    if (tail >> fstype && fstype == type) return true;
  }
  return false;
}

bool IsPseudoFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const long magic = static_cast<long>(fs.f_type);
  if (IsPseudoMagic(magic)) return true;
  // devtmpfs reports the tmpfs magic: only the mount table tells it from an ordinary tmpfs.
  if (magic == TMPFS_MAGIC) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && MountTypeIs(st.st_dev, "devtmpfs");
  }
  return false;
}

}  // namespace sarnovel::platform
