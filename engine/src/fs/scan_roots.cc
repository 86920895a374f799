#include "engine/src/fs/scan_roots.h"

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "platform/fs/scan_root.h"

namespace sarnovel::engine {

Status FilterScanRoots(const std::vector<const char16_t*>& roots, std::vector<std::u16string>* kept) {
  kept->clear();
  struct Pair {
    std::u16string given;
    std::u16string canonical;
  };
  std::vector<Pair> pairs;
  pairs.reserve(roots.size());
  for (const char16_t* root : roots) {
    // An empty root has no canonical form to compare; refused like a null one.
    if (root == nullptr || root[0] == u'\0') return Status(SN_INVALID_ARGUMENT);
    pairs.push_back({root, CanonicalPath(root)});
  }
  platform::DropNestedRoots(
      &pairs, [](const Pair& a, const Pair& b) { return a.canonical.size() < b.canonical.size(); },
      [](const Pair& root, const Pair& earlier) { return IsPathUnder(root.canonical, earlier.canonical); });
  for (auto& pair : pairs) kept->push_back(std::move(pair.given));
  return Status::Ok();
}

Status PrepareScanRoots(const std::vector<std::u16string>& roots, std::vector<std::u16string>* kept) {
  std::vector<std::u16string> resolved;
  resolved.reserve(roots.size());
  for (const auto& root : roots) {
    resolved.push_back(IsPosixPath(root) && !root.empty() ? CanonicalFileSystemPath(root) : root);
  }
  std::vector<const char16_t*> pointers;
  for (const auto& root : resolved) pointers.push_back(root.c_str());
  return FilterScanRoots(pointers, kept);
}

}  // namespace sarnovel::engine
