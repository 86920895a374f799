/*
 * Lists mounted volumes as drives with a Windows drive type, and reports the space on the volume
 * that holds a path. The list comes from the mount table without its pseudo file systems. Each
 * type is judged by file system name first, and only then by the removable flag of the device.
 */
#include "platform/sys/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>

#include "platform/fs/file_system_kind.h"

namespace sarnovel::platform {
namespace {

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  // Stays empty when the file can't be opened, which the caller takes as "no flag here".
  std::string line;
  std::getline(in, line);
  return line;
}

// The "removable" flag of the disk under a block device (a partition looks at its disk).
bool BlockDeviceIsRemovable(const std::string& source) {
  struct stat st;
  // Sources that are no device path, such as "tmpfs" or "host:/share", stop here.
  if (source.rfind("/dev/", 0) != 0 || ::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  std::string flag = ReadFirstLine(base + "/removable");
  // A partition has no flag of its own. For device 8:1, "/sys/dev/block/8:1" links to the
  // partition's folder inside its disk's, so ".." reaches the disk.
  if (flag.empty()) flag = ReadFirstLine(base + "/../removable");
  return flag == "1";
}

}  // namespace

uint32_t DriveTypeOf(const std::string& t, const std::string& source) {
  static const char* const kRemote[] = {"nfs",  "nfs4",      "cifs", "smb3",       "smbfs", "ncpfs", "afs",
                                        "ceph", "glusterfs", "9p",   "fuse.sshfs", "sshfs", "davfs", "fuse.rclone"};
  for (const char* r : kRemote) {
    if (t == r) return DRIVE_REMOTE;
  }
  if (t == "tmpfs" || t == "ramfs") return DRIVE_RAMDISK;
  if (t == "iso9660" || t == "udf") return DRIVE_CDROM;
  if (BlockDeviceIsRemovable(source)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

std::vector<Drive> ListDrives() {
  std::vector<Drive> drives;
  for (const MountEntry& mount : ReadMountTable()) {
    if (IsPseudoFileSystemType(mount.type)) continue;
    Drive d;
    d.root = mount.mount_point;
    // Roots end in exactly one added slash where none was: "/mnt/a" becomes "/mnt/a/", and "/"
    // stays.
    if (d.root.empty() || d.root.back() != '/') d.root += '/';
    d.type = DriveTypeOf(mount.type, mount.source);
    bool replaced = false;
    for (Drive& known : drives) {
      if (known.root == d.root) {
        // A later mount on the same point covers the earlier one, so its type wins while the drive
        // keeps its place in the list.
        known.type = d.type;
        replaced = true;
      }
    }
    if (!replaced) drives.push_back(d);
  }
  return drives;
}

int DiskSpaceOf(const std::string& path_in, uint64_t* available, uint64_t* total) {
  std::string path = path_in;
  // Each round tries a shorter path: with only "/a" present, "/a/b/c" leads to "/a/b" and then
  // "/a". On failure the outputs are left unset.
  for (;;) {
    struct statvfs vfs;
    // f_bavail leaves out blocks reserved for root, and both counts are in units of f_frsize.
    if (::statvfs(path.c_str(), &vfs) == 0) {
      *available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      *total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      return 0;
    }
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) return err;
    // Not there yet: the volume of the nearest folder that exists.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    // A relative name with no slash left ends the search with the error; the current folder is not
    // tried.
    if (slash == std::string::npos || path == "/") return err;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace sarnovel::platform
