#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/os/file_time.h"

namespace sarnovel::virus {

// The file a threat was found in, as the worker read it: what tells that file from another one
// put at its path since (size and time alone cannot: anyone who can write there can match them).
// A removal deletes the file at the threat's path only while all four still match.
struct NativeVirusThreatFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t sizeBytes = 0;
  uint64_t lastWriteTime = 0;  // UTC file time
  bool operator==(const NativeVirusThreatFile&) const = default;
};

inline NativeVirusThreatFile ThreatFileOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0, platform::FileTimeFromTimespec(st.st_mtim)};
}

// One threat found by a scan. Records live in the virus session's threat list; the content
// host and the report model read copies of them.
struct NativeVirusThreat {
  std::u16string path;        // the file as the worker reported it
  std::u16string fileName;    // the part of `path` after its last separator (the whole path without one)
  std::u16string threatName;  // the worker's name of the threat
  uint64_t sizeBytes = 0;     // size of the file the worker read
  uint64_t index = 0;         // position in the threat list, the key for removal
  bool removed = false;       // set once removal deleted the file
  NativeVirusThreatFile file;  // the file the worker read; the only file its removal deletes
};

}  // namespace sarnovel::virus
