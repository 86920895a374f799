// Deleting one threat file for good, and only the file the worker read: the folder that holds it
// is reached without following any link, the file is held from there and its identity checked,
// and the name is unlinked on that folder; the threat counts as removed only when the file held
// went.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "app/virus/native_virus_threat.h"

namespace sarnovel::virus {

class INativeVirusFileRemover {
 public:
  virtual ~INativeVirusFileRemover() = default;
  // True when the file is gone: deleted now, or it no longer existed (its name or a folder on the
  // way missing). An empty path gives "Empty threat path."; a link or non-folder on the way, a
  // file that cannot be examined or deleted, a read-only file, a file at the path that is not
  // `file` (another device, inode, size or last-write time), and a name that held another file by
  // the time it was unlinked give "Failed to delete the threat.".
  virtual bool Remove(const std::u16string& path, const NativeVirusThreatFile& file, std::u16string& error) = 0;
};

// The path of the file the worker read, as the file system names it (lossless UTF-16). The worker
// sends a name that is not UTF-8 with U+FFFD for its bytes, which names no file: such a path is
// resolved against the folders' entries whose display form it is (without following a link), and
// the file is the one of them that is `file`. A path without U+FFFD is given back as it is; empty
// when no entry is that file, and then *cut_off (when given) says whether look-alike folders were
// left untried (ForEachDisplayPathMatch's bound).
std::u16string FindThreatFile(const std::u16string& path, const NativeVirusThreatFile& file, bool* cut_off = nullptr);

// `examine`, when given, is a fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) of the name made once
// the file is held and checked, just before the unlink, which must find the file held: tests inject
// its errors and change the folder there.
using StatAtFunction = std::function<int(int dirfd, const char* name, struct stat* st)>;
std::shared_ptr<INativeVirusFileRemover> MakeNativeVirusFileRemover(StatAtFunction examine = nullptr);

}  // namespace sarnovel::virus
