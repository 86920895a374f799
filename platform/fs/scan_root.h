// Preparing a scan root given as bytes: made absolute, then resolved with realpath, so no path
// reported below it has a linked ancestor and a root that is itself a link is resolved like one.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sarnovel::platform {

// "/" plus `path` with ".", ".." and repeated separators resolved lexically; a path without a
// leading '/' is taken against the current folder (taken as "/" when it cannot be read).
std::string LexicalAbsolutePath(std::string_view path);

// The root's real path (every link resolved). Empty when realpath fails: the root is missing,
// unreachable or holds a NUL.
std::string ResolvedScanRoot(std::string_view path);

// Why a root cannot be scanned, found before a scan so the root is refused with its reason
// rather than quietly giving nothing.
enum class ScanRootFault {
  kNone,
  kEmptyPath,
  kNotReached,        // stat failed, `error` says why (ENOENT: it does not exist)
  kUnresolved,        // its real path could not be found
  kNotOpened,         // it could not be opened and listed as a folder, `error` says why (ENOTDIR)
  kPseudoFileSystem,  // proc, sys and the like, which scans do not enter
};

struct ScanRootCheck {
  ScanRootFault fault = ScanRootFault::kNone;
  int error = 0;         // the errno of kNotReached and kNotOpened
  std::string resolved;  // the real path when it can be scanned
};

// Checks that `root` can be scanned now: it exists, resolves, and opens for listing and walking.
ScanRootCheck CheckScanRoot(const std::string& root);

// Drops from `roots` every root that another one covers, so no folder is walked twice. The roots
// are first put in `order` (a stable sort: roots it holds equal keep their input order); each
// one is then kept unless `covered(root, earlier)` holds for a root kept before it. Callers give
// their own order and comparison (text forms and letter case differ between them).
template <typename Root, typename Order, typename Covered>
void DropNestedRoots(std::vector<Root>* roots, Order order, Covered covered) {
  std::stable_sort(roots->begin(), roots->end(), order);
  std::vector<Root> kept;
  kept.reserve(roots->size());
  for (Root& root : *roots) {
    const bool nested = std::any_of(kept.begin(), kept.end(), [&](const Root& k) { return covered(root, k); });
    if (!nested) kept.push_back(std::move(root));
  }
  *roots = std::move(kept);
}

}  // namespace sarnovel::platform
