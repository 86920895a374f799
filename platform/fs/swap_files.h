// The swap files the kernel is paging to, from its table /proc/swaps.
//
// A live swap file is a system file like the paging files of Windows: no scan may offer it for
// deletion. The table is read once per scan and its files are matched by device and inode, so a
// file is recognised under any name it is reached by. Swap partitions are not files and are left
// out; an unreadable table gives an empty set.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::platform {

class SwapFiles {
 public:
  SwapFiles() = default;

  // Reads the kernel's table (or the one SetSwapTableForTesting names).
  static SwapFiles Read();
  // Builds the set from a table's text: a heading line, then one line per swap area whose first
  // field is its name with the kernel's octal escapes ("\040" for a blank).
  static SwapFiles FromTable(std::string_view table);

  bool empty() const { return files_.empty(); }
  bool Contains(uint64_t device, uint64_t inode) const;

 private:
  struct Identity {
    uint64_t device;
    uint64_t inode;
  };
  std::vector<Identity> files_;
};

// Decodes the kernel's escapes in a field of its tables: a backslash and three octal digits
// stand for that byte; anything else stays as it is.
std::string DecodeKernelEscapes(std::string_view field);

// Makes Read() use another table file (nullopt: /proc/swaps again).
void SetSwapTableForTesting(std::optional<std::string> path);

}  // namespace sarnovel::platform
