#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::virus {

// One threat found by a scan. Records live in the virus session's threat list; the content
// host and the report model read copies of them.
struct NativeVirusThreat {
  std::u16string path;        // the file as the worker reported it
  std::u16string fileName;    // the part of `path` after its last separator (the whole path without one)
  std::u16string threatName;  // the worker's name of the threat
  uint64_t sizeBytes = 0;     // size when recorded; 0 when it could not be read or is not a regular file
  uint64_t index = 0;         // position in the threat list, the key for removal
  bool removed = false;       // set once removal deleted the file
};

}  // namespace sarnovel::virus
