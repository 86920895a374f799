// The per-file work of the duplicate scan's hashing passes. An item whose result text is
// already filled (from the hash cache) is skipped by the pool.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::duplicate {

struct SampleWorkItem {
  std::u16string path;
  int64_t size = 0;
  std::string key;     // result; prefilled when known
  std::string prefix;  // first-level key; empty in the first pass
};

struct FullHashWorkItem {
  std::u16string path;
  std::string hash;  // result; prefilled from the cache
};

}  // namespace sarnovel::duplicate
