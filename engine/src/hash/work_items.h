// The per-file work of the duplicate scan's hashing passes. An item whose result text is
// already filled (from the hash cache) is skipped by the pool. Items view their file's path,
// which the scan keeps once for all its stages; it must outlive the item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sarnovel::duplicate {

// Which file a path names: paths with equal identities are hard links of one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// How a read reaches the file a walk found (see hash::RegularFile): the units of its path that
// name the walk's root (0: none known, no link allowed from "/" on) and the device and inode the
// walk saw (another file there is not read).
struct WalkedReach {
  std::size_t root_units = 0;
  std::optional<FileIdentity> identity;
};

struct SampleWorkItem {
  std::u16string_view path;
  int64_t size = 0;
  std::string key;     // result; prefilled when known
  std::string prefix;  // first-level key; empty in the first pass
  // Set by a task that opened the file: the identity came free with the open. Only the worker
  // that drew the item writes it.
  mutable std::optional<FileIdentity> identity;
  // Set by a first-pass task that read the whole file (the opened file's size equal to `size`):
  // the hashes of its tail block and of its whole content came with the read. Same writer rule.
  mutable bool read_whole = false;
  mutable uint32_t tail_hash = 0;
  mutable uint32_t whole_hash = 0;
  WalkedReach reach = {};
};

struct FullHashWorkItem {
  std::u16string_view path;
  std::string hash;  // result; prefilled from the cache
  WalkedReach reach = {};
};

}  // namespace sarnovel::duplicate
