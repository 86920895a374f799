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
  // `levels` nested folders named `folder` with `file` holding `bytes` at the bottom, made with
  // openat so paths past PATH_MAX can be made; returns the file's path relative to the root.
  std::string DeepFile(const std::string& folder, int levels, const std::string& file, const std::string& bytes) const {
    return tree_.DeepFile(folder, levels, file, bytes);
  }

 private:
  engine::testing::TempTree tree_;  // makes and removes the folder
  std::string root_;                // its canonical path
};

// `size` bytes from a fixed pseudo-random sequence chosen by `seed`.
std::string PatternBytes(std::size_t size, uint32_t seed);

}  // namespace sarnovel::hash::testing
