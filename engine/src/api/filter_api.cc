// Exports of the scan filters and classification.
#include "engine/src/core/export_guard.h"
#include "engine/src/fs/file_filters.h"
#include "engine/src/fs/protected_roots.h"

using namespace sarnovel::engine;

extern "C" {

// Answers questions about a single file from the path, size or time the caller passes in, with no
// scan handle involved. The two include exports combine the simpler tests: a null path or a system
// file is out first, then the size counts for large files, and protected roots count when protect
// is nonzero.
SN_API uint32_t sn_is_ignored(const char16_t* path) {
  return GuardPredicate([&] { return path != nullptr && IsSystemFile(path); });
}

SN_API uint32_t sn_is_in_whitelist(const char16_t* path, const char16_t* system_root, const char16_t* user_home) {
  return GuardPredicate([&] { return IsUnderProtectedRoot(path, system_root, user_home); });
}

SN_API uint32_t sn_matches_size(int64_t size, uint32_t filter) {
  return GuardPredicate([&] { return MatchesSizeFilter(size, filter); });
}

SN_API uint32_t sn_matches_date(int64_t modified, uint64_t now, uint32_t filter) {
  return GuardPredicate([&] { return MatchesDateFilter(modified, now, filter); });
}

SN_API const char* sn_summary_bucket(int64_t size) { return SummaryBucket(size); }

// The limit itself is not large: a size equal to kLargeFileThreshold gives 0, one byte more gives
// 1.
SN_API uint32_t sn_large_file_included(int64_t size) { return size > kLargeFileThreshold ? 1u : 0u; }

// The answer is a type code and not a yes or no, so this export catches for itself; a null path
// and an exception both give SN_TYPE_OTHER.
SN_API uint32_t sn_large_file_classify(const char16_t* path) {
  try {
    return path == nullptr ? uint32_t{SN_TYPE_OTHER} : uint32_t{ClassifyLargeFile(path)};
  } catch (...) {
    return SN_TYPE_OTHER;
  }
}

SN_API uint32_t sn_large_scan_include(const char16_t* path, int64_t size, uint32_t protect, const char16_t* system_root,
                                      const char16_t* user_home) {
  return GuardPredicate([&] {
    if (path == nullptr || IsSystemFile(path)) return false;
    const bool keep = size > kLargeFileThreshold;
    if (protect == 0) return keep;
    // The size is tested first, so a file that is too small skips the protected-root check.
    return keep && !IsUnderProtectedRoot(path, system_root, user_home);
  });
}

SN_API uint32_t sn_duplicate_scan_include(const char16_t* path, uint32_t protect, const char16_t* system_root,
                                          const char16_t* user_home) {
  return GuardPredicate([&] {
    if (path == nullptr || IsSystemFile(path)) return false;
    // With protect 0 the two folder arguments are not looked at.
    return protect == 0 || !IsUnderProtectedRoot(path, system_root, user_home);
  });
}

SN_API const char* sn_version(void) { return "0.4.0"; }

}  // extern "C"
