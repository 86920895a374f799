// Moving files to the recycle bin (the freedesktop.org Trash) behind the same guard as every
// removal: the entry is reached through its parent's descriptor, opened from the root without
// following any link, and moved from there. An empty folder is removed for good instead.
#pragma once

#include <string_view>

#include "engine/src/clean/guarded_removal.h"

namespace sarnovel::engine {

// True when the file went to the trash (or the empty folder was removed) and its path is gone.
// Links, special files and paths with a link above them are refused.
bool MoveToRecycleBin(std::u16string_view path);

// MoveToRecycleBin, only when the file still matches the snapshot (checked on the parent's
// descriptor just before the move).
bool MoveSnapshotToRecycleBin(std::u16string_view path, const Snapshot& snapshot);

}  // namespace sarnovel::engine
