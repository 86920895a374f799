// Read access to one regular file named by an engine path. Opening never follows a final
// symbolic link and never blocks on a FIFO or device; anything but a regular file is refused,
// so hashing and comparing only ever read ordinary file content.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/src/hash/work_items.h"
#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {
struct FileInFolder;
}  // namespace sarnovel::platform

namespace sarnovel::hash {

// How a read reaches a file a walk found, so that it reads only what the walk saw: the walk's
// root is opened by path as the walk opens a checked root (through no link at any component),
// every name below it without following a link (platform::OpenBeneath), and
// the file found must be the walk's (device and inode). A link, or a folder renamed away with
// another put in its place, leads to another file or none: the open fails (ELOOP, ENOTDIR, ENOENT,
// or ESTALE for a file that is not the walk's).
using duplicate::WalkedReach;

// While one lives on a thread, files that thread opens by a WalkedReach keep the root they were
// reached from open, and once a second file of one folder is opened, that folder: the next file
// of it is one openat away. A name the held folder no longer holds is looked up again from the
// root. Holds at most two descriptors (the root and the folder) besides the file open.
class FolderHold {
 public:
  FolderHold();
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  // Closes what is held (a thread short of descriptors gives them back).
  void Release();

 private:
  friend class RegularFile;
  FolderHold* const outer_;
  std::string root_;  // the root opened on root_fd_
  platform::UniqueFd root_fd_;
  std::string folder_;  // below the root: the folder of the last file opened, held on fd_ once a second one is
  platform::UniqueFd fd_;
  bool tried_ = false;  // whether holding folder_ was tried
};

// Whether the last open on this thread failed for want of a descriptor (EMFILE, ENFILE): such a
// file could be read, and is no file to leave out as unreadable.
bool ThreadOpenLackedDescriptor();

// Why the last open by a WalkedReach on this thread could not open the walk's root (errno), 0
// when it opened it or had it held: a root no longer reached through no link has changed since.
int ThreadRootOpenError();

bool ReadAhead(std::u16string_view path, const WalkedReach& reach, uint64_t offset, uint64_t length);

class RegularFile {
 public:
  // Opens `path` (UTF-16, lone surrogates standing for raw name bytes) for reading. False when
  // it cannot be opened or is not a regular file; errno tells why.
  bool Open(std::u16string_view path, bool sequential);
  // Opens the file a walk found at `path` as `reach` says; errno ESTALE for another file there.
  bool Open(std::u16string_view path, bool sequential, const WalkedReach& reach);
  // The same; with `seen`, reaching the file through its folder (platform::OpenWithFolder, the
  // thread's FolderHold left alone) and giving what the kept-copy rule reads of both in *seen.
  bool Open(std::u16string_view path, bool sequential, const WalkedReach& reach, platform::FileInFolder* seen);
  // By `reach` when given, else by path.
  bool Open(std::u16string_view path, bool sequential, const WalkedReach* reach) {
    return reach != nullptr ? Open(path, sequential, *reach) : Open(path, sequential);
  }
  bool is_open() const { return fd_.valid(); }
  const struct stat& info() const { return info_; }
  // Fresh fstat of the open file; false when it fails.
  bool Restat(struct stat* out) const;

  // Reads up to `length` bytes at `offset`, retrying short reads until the end of the file.
  // Returns the bytes read (fewer only at the end of the file), or -1 on an error. A read whose
  // bytes are not in memory counts as a disk wait of this thread (see ThreadDiskWaits).
  int64_t ReadAt(void* buffer, std::size_t length, uint64_t offset);
  // Sequential read of at most `length` bytes: 0 at the end, -1 on an error.
  int64_t Read(void* buffer, std::size_t length);

  void Close();

  // How many ReadAt calls on this thread found bytes not in memory and waited for the disk.
  static uint64_t ThreadDiskWaits();

 private:
  friend bool ReadAhead(std::u16string_view path, const WalkedReach& reach, uint64_t offset, uint64_t length);
  static platform::UniqueFd OpenReached(const std::string& bytes, std::size_t root_end, std::size_t below_at,
                                        FolderHold* hold, int* err);
  bool Adopt(platform::UniqueFd fd, bool sequential, const std::optional<duplicate::FileIdentity>& identity);

  platform::UniqueFd fd_;
  struct stat info_ {};
  bool ask_in_memory_ = true;  // ReadAt asks first for bytes already in memory
};

// Asks the system to start reading [offset, offset + length) of the regular file at `path` into
// memory and returns without waiting for it; opened as RegularFile::Open opens it by `reach`.
// True when it asked; false when the range's first bytes are in memory already, or the file
// cannot be opened, is not a regular file or not the walk's.
bool ReadAhead(std::u16string_view path, const WalkedReach& reach, uint64_t offset, uint64_t length);

}  // namespace sarnovel::hash
