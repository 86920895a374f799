// The per-user runtime folder, where the single-instance lock and socket live.
//
// $XDG_RUNTIME_DIR when set (absolute, a directory of ours that nobody else may enter), else
// $TMPDIR/brevalo-<uid> (TMPDIR defaulting to /tmp), created 0700 and checked to be a real
// directory that belongs to us and is closed to others. Never a fixed name in shared /tmp.
//
// Kept private to the single-instance code for now; the system-paths module may take it over.
#pragma once

#include <string>

namespace sarnovel {

// The folder as bytes without a trailing '/'; false (and `error` says why) when no safe folder
// can be had.
bool UserRuntimeFolder(std::string* folder, std::string* error);

}  // namespace sarnovel
