// Test support: the engine's temporary test folder, seen through its canonical path, with files
// written from given bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/src/fs/temp_tree.h"

namespace sarnovel::hash::testing {

class TempTree {
 public:
  TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Native(std::string_view relative) const;      // root + "/" + relative
  std::u16string Path(std::string_view relative) const;     // the same as an engine path
  // Writes `bytes` to the file, creating its folders; returns its engine path.
  std::u16string Write(std::string_view relative, std::string_view bytes) const;
  void MakeFolder(std::string_view relative) const;

 private:
  engine::testing::TempTree tree_;  // makes and removes the folder
  std::string root_;                // its canonical path
};

// `size` bytes from a fixed pseudo-random sequence chosen by `seed`.
std::string PatternBytes(std::size_t size, uint32_t seed);

}  // namespace sarnovel::hash::testing
