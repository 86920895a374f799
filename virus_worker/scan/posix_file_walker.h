// The worker's file walker on Linux.
//
// Roots are made absolute lexically and resolved with realpath (platform/fs/scan_root.h: a root
// that is itself a link is resolved like a linked ancestor); duplicate and nested roots are
// removed. The walk is platform/fs/tree_walk.h's: depth first, each folder in name order, opened
// relative to its parent, no link followed below a root, no FIFO, socket or device handed out,
// no pseudo file system entered, and every folder (device and inode) listed at most once.
// Windows' paging, swap and hibernation files (by name, in any folder) and the live swap files
// the kernel lists (by identity) never reach the callback.
// Each file goes to the callback with its identity, read by fstatat (no link followed) on the
// folder the walk holds open, so the scanner can read exactly the file listed here.
// Links, special files and pseudo file systems met inside the walk are passed over silently; a
// root of such a kind, a folder that cannot be opened or listed and a file whose identity cannot
// be read are reported through the skip callback.
#pragma once

#include <string>
#include <vector>

#include "virus_worker/scan/file_walker.h"

namespace sarnovel::virus {

class PosixFileWalker : public IFileWalker {
 public:
  bool Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel, const FileCallback& on_file,
            const SkipCallback& on_skip, std::string& error) override;

  // "/" plus the path with ".", ".." and repeated separators resolved; relative paths are taken
  // against the current folder. Bytes in, bytes out.
  static std::string MakeAbsolute(const std::string& path);
};

}  // namespace sarnovel::virus
