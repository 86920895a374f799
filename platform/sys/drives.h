// Volumes as drives: the mount points of /proc/self/mountinfo that are not pseudo file
// systems, each typed from its file system and device, and the free space of the volume that
// holds a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::platform {

// GetDriveTypeW's numbers.
inline constexpr uint32_t DRIVE_UNKNOWN = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr uint32_t DRIVE_REMOVABLE = 2;
inline constexpr uint32_t DRIVE_FIXED = 3;
inline constexpr uint32_t DRIVE_REMOTE = 4;
inline constexpr uint32_t DRIVE_CDROM = 5;
inline constexpr uint32_t DRIVE_RAMDISK = 6;

struct Drive {
  std::string root;  // the mount point, ending with '/'
  uint32_t type = DRIVE_UNKNOWN;
};

// In mount-table order, each mount point once (the last mount over it decides its type).
std::vector<Drive> ListDrives();

// Remote (nfs, cifs, sshfs ...), RAM disk (tmpfs, ramfs), CD-ROM (iso9660, udf), removable
// (a block device whose disk says removable), else fixed.
uint32_t DriveTypeOf(const std::string& fs_type, const std::string& source);

// statvfs of `path`, or of its nearest existing folder when it does not exist yet: bytes
// available to unprivileged users (f_bavail) and the total (f_blocks), both times f_frsize.
// 0, or the errno of the failure.
int DiskSpaceOf(const std::string& path, uint64_t* available, uint64_t* total);

}  // namespace sarnovel::platform
