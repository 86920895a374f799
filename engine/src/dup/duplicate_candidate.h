// One file the duplicate scan considers, and the member lists its stages pass along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::duplicate {

struct DuplicateCandidate {
  std::u16string path;      // as the walk reported it
  std::u16string name;      // the file name
  int64_t size = 0;
  uint64_t modified = 0;    // last-write engine ticks (local time)
  uint64_t modified_utc = 0;  // the same time as a UTC file time, for the clean's re-check
  std::string sample_key;   // empty until sampled
  std::string full_hash;    // empty until hashed
};

// References to candidates, in walk order within every grouping.
using Members = std::vector<DuplicateCandidate*>;

// Which file a path names: paths with equal identities are hard links of one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace sarnovel::duplicate
