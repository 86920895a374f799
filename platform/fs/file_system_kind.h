// The mount table and the pseudo file systems that walks never enter (proc, sysfs, devtmpfs,
// devpts, cgroup, securityfs, debugfs, tracefs, configfs, bpf, pstore, mqueue, hugetlbfs, autofs,
// fusectl, binfmt_misc, nsfs) and the drive list leaves out. Other local mounts are ordinary
// folders.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
  dev_t device = 0;
  std::string mount_point;  // escapes decoded
  std::string type;
  std::string source;  // escapes decoded
};

// The mounts in table order; empty when the table cannot be read.
std::vector<MountEntry> ReadMountTable();

// True when the folder open on `fd` lies on a pseudo file system. A failed fstatfs gives false.
bool IsPseudoFileSystem(int fd);

// The same for a file system type as the mount table names it.
bool IsPseudoFileSystemType(std::string_view type);

// True when the mount table lists the file system of device `device` as `type`.
bool MountTypeIs(dev_t device, std::string_view type);

// False where the link count of a file held open (`fd`) cannot be trusted after its name was
// unlinked: network file systems (NFS, SMB, AFS, Ceph, Coda, 9p) and FUSE keep a file that is
// still open under another name (NFS renames it to .nfsXXXX) or give the counts a server keeps;
// overlayfs gives a lower layer's file that layer's count, which the unlink does not change.
// A failed fstatfs gives true.
bool LinkCountFollowsUnlink(int fd);

}  // namespace sarnovel::platform
