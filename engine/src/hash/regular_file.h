// Read access to one regular file named by an engine path. Opening never follows a final
// symbolic link and never blocks on a FIFO or device; anything but a regular file is refused,
// so hashing and comparing only ever read ordinary file content.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/unique_fd.h"

namespace sarnovel::hash {

// While one lives on a thread, files that thread opens one after another in one folder are opened
// relative to it: the kernel then resolves one name instead of every component of the path. The
// folder is opened (as a path, following links as opening the file by path would) once a second
// file in it is opened, and is held until the hold ends or a file elsewhere is opened. Whatever
// fails that way is opened by path instead, so the outcome is that of opening by path.
class FolderHold {
 public:
  FolderHold();
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  friend class RegularFile;
  FolderHold* const outer_;
  std::string folder_;     // the folder of the last file opened on this thread
  platform::UniqueFd fd_;  // that folder, when it was opened
  bool tried_ = false;     // whether opening it was tried
};

class RegularFile {
 public:
  // Opens `path` (UTF-16, lone surrogates standing for raw name bytes) for reading. False when
  // it cannot be opened or is not a regular file; errno tells why.
  bool Open(std::u16string_view path, bool sequential);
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
  // The file opened relative to the thread's held folder; invalid when that does not apply or fails.
  static platform::UniqueFd OpenInHeldFolder(const std::string& bytes);

  platform::UniqueFd fd_;
  struct stat info_ {};
  bool ask_in_memory_ = true;  // ReadAt asks first for bytes already in memory
};

// Asks the system to start reading [offset, offset + length) of the regular file at `path` into
// memory and returns without waiting for it; opened as RegularFile::Open opens, by path. True
// when it asked; false when the range's first bytes are in memory already, or the file cannot be
// opened or is not a regular file.
bool ReadAhead(std::u16string_view path, uint64_t offset, uint64_t length);

}  // namespace sarnovel::hash
