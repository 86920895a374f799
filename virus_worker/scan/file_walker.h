// Lists the regular files under the roots of one scan.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "virus_worker/scan/scan_engine.h"

namespace sarnovel::virus {

// A regular file the walk listed, with the identity it had there (lstat on the listed folder);
// false ends the walk.
using FileCallback = std::function<bool(const std::u16string& path, const FileIdentity& identity)>;

// What a walk could not scan and must not pass over in silence (a root it cannot scan, a folder
// it cannot open or list), with an English reason.
using SkipCallback = std::function<void(const std::u16string& path, const std::string& reason)>;

class IFileWalker {
 public:
  virtual ~IFileWalker() = default;
  // Calls `on_file` once per regular file with its absolute path and identity; a false answer
  // ends the walk. Calls `on_skip` (same thread) once per root, folder or file it had to leave out.
  // Returns false with a text only when no root can be used; true also when ended early.
  virtual bool Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel,
                    const FileCallback& on_file, const SkipCallback& on_skip, std::string& error) = 0;
};

}  // namespace sarnovel::virus
