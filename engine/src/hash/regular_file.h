// Read access to one regular file named by an engine path. Opening never follows a final
// symbolic link and never blocks on a FIFO or device; anything but a regular file is refused,
// so hashing and comparing only ever read ordinary file content.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fs/unique_fd.h"

namespace sarnovel::hash {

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
  // Returns the bytes read (fewer only at the end of the file), or -1 on an error.
  int64_t ReadAt(void* buffer, std::size_t length, uint64_t offset);
  // Sequential read of at most `length` bytes: 0 at the end, -1 on an error.
  int64_t Read(void* buffer, std::size_t length);

  void Close();

 private:
  platform::UniqueFd fd_;
  struct stat info_ {};
};

}  // namespace sarnovel::hash
