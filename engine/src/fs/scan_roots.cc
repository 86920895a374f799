/*
 * Reduces scan roots to folders where none lies under another, so nothing is walked twice through
 * nested roots. PrepareScanRoots first settles links and missing folders on disk for POSIX roots,
 * then hands the texts to FilterScanRoots, which compares by text alone.
 */
#include "engine/src/fs/scan_roots.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "platform/fs/scan_root.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {

Status FilterScanRoots(const std::vector<const char16_t*>& roots, std::vector<std::u16string>* kept) {
  kept->clear();
  // The canonical form serves sorting and comparing; the given text is what the caller gets back.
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
  // Shorter forms go first so that a parent is seen before its children: "/home/ann/Photos" (16
  // units) precedes "/home/ann/Photos/2020" (21), which is then dropped.
  platform::DropNestedRoots(
      &pairs, [](const Pair& a, const Pair& b) { return a.canonical.size() < b.canonical.size(); },
      [](const Pair& root, const Pair& earlier) { return IsPathUnder(root.canonical, earlier.canonical); });
  for (auto& pair : pairs) kept->push_back(std::move(pair.given));
  return Status::Ok();
}

Status PrepareScanRoots(const std::vector<std::u16string>& roots, std::vector<std::u16string>* kept,
                        std::vector<bool>* checked) {
  std::vector<std::u16string> prepared;
  std::vector<std::u16string> folders;  // the checked ones
  prepared.reserve(roots.size());
  for (const auto& root : roots) {
    // An empty root is passed on so that FilterScanRoots refuses the list.
    if (root.empty() || !IsPosixPath(root)) {
      prepared.push_back(root);
      continue;
    }
    FileSystemPath path = ResolveFileSystemPath(root);
    if (path.form == FileSystemPath::Form::kUnresolved) continue;  // missing, as the kernel reports it
    if (path.form == FileSystemPath::Form::kReal) {
      // A file is walked as nothing. One gone since realpath has changed already: its walk says so.
      struct stat st;
      if (::stat(platform::Utf16ToUtf8Lossless(path.text).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) continue;
      // This copy must be made before the text is moved into prepared below.
      folders.push_back(path.text);
    }
    prepared.push_back(std::move(path.text));
  }
  // The pointers refer into prepared, which must not change until the filter returns.
  std::vector<const char16_t*> pointers;
  for (const auto& root : prepared) pointers.push_back(root.c_str());
  const Status status = FilterScanRoots(pointers, kept);
  if (checked != nullptr) {
    checked->clear();
    // Filtering reorders and drops roots, so the flags are found again by text to line up with
    // kept.
    for (const auto& root : *kept) checked->push_back(std::find(folders.begin(), folders.end(), root) != folders.end());
  }
  return status;
}

}  // namespace sarnovel::engine
