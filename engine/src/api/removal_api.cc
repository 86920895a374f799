// Exports of permanent removal.
#include "engine/src/clean/guarded_removal.h"
#include "engine/src/core/export_guard.h"

using namespace sarnovel::engine;

namespace {

// Removes a path for good, or answers whether a file still matches its snapshot or an empty folder
// is eligible. Present comes first in each export, so a null or empty path gives no and never
// reaches the removal code.
bool Present(const char16_t* path) { return path != nullptr && path[0] != u'\0'; }

}  // namespace

extern "C" {

SN_API uint32_t sn_delete_permanently(const char16_t* path) {
  return GuardPredicate([&] { return Present(path) && DeletePermanently(path); });
}

SN_API uint32_t sn_file_matches_snapshot(const char16_t* path, int64_t size, uint64_t modified) {
  // No clock is named here, so modified is read on the default clock of Snapshot.
  return GuardPredicate([&] { return Present(path) && FileMatchesSnapshot(path, Snapshot{size, modified}); });
}

SN_API uint32_t sn_delete_snapshot_permanently(const char16_t* path, int64_t size, uint64_t modified) {
  return GuardPredicate([&] { return Present(path) && DeleteSnapshotPermanently(path, Snapshot{size, modified}); });
}

SN_API uint32_t sn_empty_directory_eligible(const char16_t* path) {
  return GuardPredicate([&] { return Present(path) && EmptyDirectoryEligible(path); });
}

}  // extern "C"
