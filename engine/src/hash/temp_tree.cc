/*
 * Builds test files under a root that is canonicalised once at construction, so that every path
 * handed out starts from the link-free form. Writing goes through native paths, while callers get
 * back the engine's UTF-16 form.
 */
#include "engine/src/hash/temp_tree.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/text/utf.h"

namespace sarnovel::hash::testing {

TempTree::TempTree() : root_(std::filesystem::canonical(tree_.root()).string()) {}

std::string TempTree::Native(std::string_view relative) const { return root_ + "/" + std::string(relative); }

std::u16string TempTree::Path(std::string_view relative) const {
  return platform::Utf8ToUtf16Lossless(Native(relative));
}

std::u16string TempTree::Write(std::string_view relative, std::string_view bytes) const {
  const std::filesystem::path file = Native(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failure while flushing buffered bytes also throws.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return Path(relative);
}

void TempTree::MakeFolder(std::string_view relative) const { std::filesystem::create_directories(Native(relative)); }

std::string PatternBytes(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // The added 1 gives seed 0 a non-zero start; a xorshift state of zero would yield only zero
  // bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

}  // namespace sarnovel::hash::testing
