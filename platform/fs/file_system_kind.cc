#include "platform/fs/file_system_kind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/fs/swap_files.h"

namespace sarnovel::platform {
namespace {

// Magic numbers not every kernel header names.
constexpr long kConfigfsMagic = 0x62656570;
constexpr long kFusectlMagic = 0x65735543;
constexpr long kMqueueMagic = 0x19800202;

// The one list of pseudo file systems: by name in the mount table, by magic from fstatfs.
// devtmpfs reports the tmpfs magic, so only its name tells it.
struct PseudoFileSystem {
  const char* type;
  long magic;  // 0: known by name only
};
constexpr PseudoFileSystem kPseudoFileSystems[] = {
    {"proc", PROC_SUPER_MAGIC},       {"sysfs", SYSFS_MAGIC},          {"devtmpfs", 0},
    {"devpts", DEVPTS_SUPER_MAGIC},   {"cgroup", CGROUP_SUPER_MAGIC},  {"cgroup2", CGROUP2_SUPER_MAGIC},
    {"securityfs", SECURITYFS_MAGIC}, {"debugfs", DEBUGFS_MAGIC},      {"tracefs", TRACEFS_MAGIC},
    {"configfs", kConfigfsMagic},     {"bpf", BPF_FS_MAGIC},           {"pstore", PSTOREFS_MAGIC},
    {"mqueue", kMqueueMagic},         {"hugetlbfs", HUGETLBFS_MAGIC},  {"autofs", AUTOFS_SUPER_MAGIC},
    {"fusectl", kFusectlMagic},       {"binfmt_misc", BINFMTFS_MAGIC}, {"nsfs", NSFS_MAGIC},
};

// File systems where a held file's link count does not show that its name went.
// - NFS, SMB/CIFS, AFS, Ceph, Coda, 9p: the server keeps the links; NFS keeps a file still open
//   linked as .nfsXXXX.
// - FUSE (sshfs, fuse-overlayfs, mergerfs...): whatever count its daemon gives.
// - overlayfs: a file of a lower layer shows that layer's count, which its unlink (a whiteout in
//   the upper layer) leaves as it was.
// eCryptfs, the other stacked file system the kernel mounts, copies the lower file's count after
// each unlink and stays off the list.
constexpr uint32_t kUntrustedCountMagics[] = {
    NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,  CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, AFS_SUPER_MAGIC,       AFS_FS_MAGIC,
    CEPH_SUPER_MAGIC, CODA_SUPER_MAGIC, V9FS_MAGIC,       FUSE_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC,
};

bool IsPseudoMagic(long magic) {
  for (const PseudoFileSystem& fs : kPseudoFileSystems) {
    if (fs.magic != 0 && fs.magic == magic) return true;
  }
  return false;
}

}  // namespace

std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // "id parent major:minor root mount-point options... - type source super-options"
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mount_point;
    if (!(fields >> id >> parent >> numbers >> root >> mount_point)) continue;
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major_number, &minor_number) != 2) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    MountEntry entry;
    std::string source;
    if (!(tail >> entry.type >> source)) continue;
    entry.device = makedev(major_number, minor_number);
    entry.mount_point = DecodeKernelEscapes(mount_point);
    entry.source = DecodeKernelEscapes(source);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

bool IsPseudoFileSystemType(std::string_view type) {
  for (const PseudoFileSystem& fs : kPseudoFileSystems) {
    if (type == fs.type) return true;
  }
  return false;
}

bool MountTypeIs(dev_t device, std::string_view type) {
  for (const MountEntry& mount : ReadMountTable()) {
    if (mount.device == device && mount.type == type) return true;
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

bool LinkCountFollowsUnlink(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  // CIFS's magic has its top bit set: compared as the 32 bits the kernel stores.
  const auto magic = static_cast<uint32_t>(fs.f_type);
  for (const uint32_t untrusted : kUntrustedCountMagics) {
    if (magic == untrusted) return false;
  }
  return true;
}

}  // namespace sarnovel::platform
