// Test support: a real swap file made with mkswap and a fixture of the kernel's swap table
// listing it, for tests that cannot turn swapping on.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sarnovel::platform::testing {

// Makes `path` a swap area of `bytes` bytes (mkswap needs at least 40 KiB); false on failure.
inline bool MakeSwapFile(const std::string& path, long bytes) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string block(1 << 16, '\0');
    for (long done = 0; file && done < bytes; done += static_cast<long>(block.size()))
      file.write(block.data(), static_cast<std::streamsize>(std::min<long>(bytes - done, block.size())));
    if (!file) return false;
  }
  const std::string command = "PATH=/usr/sbin:/sbin:$PATH mkswap -q '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The kernel's way of writing a name in its tables: blanks, tabs, line breaks and backslashes
// as octal escapes.
inline std::string EscapeForTable(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ')
      out += "\\040";
    else if (c == '\t')
      out += "\\011";
    else if (c == '\n')
      out += "\\012";
    else if (c == '\\')
      out += "\\134";
    else
      out.push_back(c);
  }
  return out;
}

// Writes a swap table at `table` listing `swap_file` (as a file) and a partition.
inline void WriteSwapTable(const std::string& table, const std::string& swap_file) {
  std::ofstream(table, std::ios::binary | std::ios::trunc)
      << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      << "/dev/sda3                               partition\t8388604\t\t0\t\t-2\n"
      << EscapeForTable(swap_file) << "                  file\t\t11260\t\t0\t\t-3\n";
}

}  // namespace sarnovel::platform::testing
