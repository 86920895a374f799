// The engine's folder walks: depth-first on an explicit stack, so depth never reaches the call
// stack; deep folders are opened relative to their parents, so paths past PATH_MAX stay
// reachable.
//
// What a walk reports: regular files only. Symbolic links are never followed, reported or
// entered; FIFOs, sockets and devices are skipped; pseudo file systems are not entered; folders
// that cannot be listed (or vanish) are skipped and the walk goes on, but a folder not opened for
// want of a descriptor (EMFILE, ENFILE) ends it with 3. Each folder is listed in name order
// (platform/fs/directory.h); its files are reported while it is listed, its subfolders pushed in
// listing order and so entered last first.
//
// Results: 0 when the walk ended (also when there was nothing to walk), 3 when the visitor
// threw or descriptors ran out, 5 when the cancel flag (read atomically before each folder and
// each entry) was set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/src/core/status.h"
#include "engine/src/fs/protected_roots.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

struct WalkedFile {
  std::u16string_view path;  // folder, separator, name; absolute when the root is
  std::u16string_view name;
  int64_t size = 0;
  uint64_t modified_ticks = 0;  // engine ticks (local)
  uint64_t modified_utc = 0;    // UTC file time, for snapshots that must survive a zone change
  // Which file the name held when it was listed: a clean removes the name only while it still
  // holds this file (a folder mounted over a scanned one has the same names, sizes and times).
  uint64_t device = 0;
  uint64_t inode = 0;
};

class FileVisitor {
 public:
  virtual ~FileVisitor() = default;
  // May throw; the walk then ends with SN_FAILURE.
  virtual void OnFile(const WalkedFile& file) = 0;
};

// A cancel flag of either origin: a caller's u32 (read through atomic_ref) or a handle's atomic.
class CancelFlag {
 public:
  CancelFlag() = default;
  explicit CancelFlag(uint32_t* raw) : raw_(raw) {}
  explicit CancelFlag(const std::atomic<uint32_t>* flag) : flag_(flag) {}
  bool IsSet() const {
    if (flag_ != nullptr) return flag_->load(std::memory_order_acquire) != 0;
    return raw_ != nullptr && std::atomic_ref<uint32_t>(*raw_).load(std::memory_order_acquire) != 0;
  }

 private:
  uint32_t* raw_ = nullptr;
  const std::atomic<uint32_t>* flag_ = nullptr;
};

struct WalkOptions {
  std::u16string_view pattern = u"*";  // empty means "*"
  bool recurse = true;
  const ProtectedRoots* protection = nullptr;  // folders it covers are left out
  CancelFlag cancel;
  // The root is reached through no symbolic link at any component (a rule's folder under a
  // linked parent would list another tree); otherwise only the root itself must not be a link.
  bool root_without_links = false;
  // The root was found a folder at its real path as the scan began (PrepareScanRoots' check):
  // it is opened with no link followed, and one no longer reached so (a link on the way, or
  // nothing or no folder in its place) has changed since. It then gives nothing, never another
  // folder's files under its path, and the walk sets *root_changed for the caller to say so.
  bool root_checked = false;
};

// Whether a checked root that fails to open with errno `err`, through no link, has changed since
// its check: a link on the way (ELOOP), a component no longer a folder (ENOTDIR), or nothing
// there (ENOENT). One it may not read (EACCES) is skipped as any folder that cannot be listed is.
bool ChangedSinceChecked(int err);

Status WalkFiles(std::u16string_view root, const WalkOptions& options, FileVisitor& visitor,
                 bool* root_changed = nullptr);

// Called by WalkFiles with each root between its check and its open; tests change the root there.
void SetBeforeRootOpenForTest(std::function<void(std::u16string_view root)> hook);

// Threads the engine's walks list folders on: 0 (as started) sizes them from the CPUs the process
// may use, 1 keeps every walk on its caller's thread. Either gives the same files in the same
// order; tests compare the two.
void SetWalkThreads(int threads);

// Lists the direct subfolders of root (no symbolic links), calling back with each child path.
// Same results as WalkFiles; a missing root, a file or a link gives 0 with no call.
Status ListSubfolders(std::u16string_view root, sn_directory_callback callback, void* context, CancelFlag cancel,
                      bool root_without_links = false);

// Adapts a C file callback to a visitor.
class CallbackVisitor : public FileVisitor {
 public:
  CallbackVisitor(sn_file_callback callback, void* context) : callback_(callback), context_(context) {}
  void OnFile(const WalkedFile& file) override;

 private:
  sn_file_callback callback_;
  void* context_;
};

}  // namespace sarnovel::engine
