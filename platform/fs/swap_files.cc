/*
 * Reads the kernel's swap table and keeps the device and inode of the regular files it lists. Read
 * copies the table's path under a lock, loads the text and hands it to FromTable, which decodes
 * each line's name and looks it up with stat. Contains then compares identities and touches no
 * file.
 */
#include "platform/fs/swap_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/os/mutex.h"

namespace sarnovel::platform {
namespace {

struct SwapTable {
  platform::Mutex mutex;
  std::string path GUARDED_BY(mutex) = "/proc/swaps";
};

SwapTable& Table() {
  static SwapTable table;
  return table;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string DecodeKernelEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // All three digits must lie inside the field: "\04" at its end is copied unchanged. "\040"
    // gives 0*64 + 4*8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Three octal digits reach 511, so "\400" (256) fits no byte and stays as text.
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        // With the loop's own step this passes the whole escape, so a decoded backslash never
        // starts another: "\134040" becomes the text "\040".
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

SwapFiles SwapFiles::FromTable(std::string_view table) {
  SwapFiles set;
  size_t start = table.find('\n');  // past the heading line
  while (start != std::string_view::npos && start < table.size()) {
    ++start;
    const size_t end = std::min(table.find('\n', start), table.size());
    const std::string_view line = table.substr(start, end - start);
    // Set before the `continue` below, so a skipped line still moves the loop on.
    start = end;
    const size_t name_end = line.find_first_of(" \t");
    // The line is cut before decoding, as a decoded blank would end the name too early.
    const std::string name = DecodeKernelEscapes(line.substr(0, name_end));
    struct stat st;
    // A deleted swap file shows as "name (deleted)" and cannot be reached by its name any more.
    if (name.empty() || name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    set.files_.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  }
  return set;
}

SwapFiles SwapFiles::Read() {
  std::string path;
  {
    SwapTable& table = Table();
    platform::MutexLock lock(table.mutex);
    // Copied so that the file is read without holding the lock.
    path = table.path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return SwapFiles();
  std::ostringstream text;
  text << in.rdbuf();
  return FromTable(text.str());
}

bool SwapFiles::Contains(uint64_t device, uint64_t inode) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const Identity& file) { return file.device == device && file.inode == inode; });
}

void SetSwapTableForTesting(std::optional<std::string> path) {
  SwapTable& table = Table();
  platform::MutexLock lock(table.mutex);
  table.path = path.value_or("/proc/swaps");
}

}  // namespace sarnovel::platform
