// Exports of the recycle bin.
#include "engine/src/core/export_guard.h"
#include "engine/src/trash/recycle_bin.h"

using namespace sarnovel::engine;

extern "C" {

// Moves one file to the recycle bin, either by its path alone or together with the size and time
// the caller last saw, and answers no for a null or empty path.
SN_API uint32_t sn_move_to_recycle_bin(const char16_t* path) {
  return GuardPredicate([&] { return path != nullptr && path[0] != u'\0' && MoveToRecycleBin(path); });
}

SN_API uint32_t sn_move_snapshot_to_recycle_bin(const char16_t* path, int64_t size, uint64_t modified) {
  return GuardPredicate([&] {
    return path != nullptr && path[0] != u'\0' &&
           MoveSnapshotToRecycleBin(path, Snapshot{size, modified, SnapshotClock::kLocalTicks});
  });
}

}  // extern "C"
