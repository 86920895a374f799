// The per-user runtime folder, where the single-instance lock and socket live: the platform's
// per-user temporary folder ($XDG_RUNTIME_DIR when private and ours, else $TMPDIR/brevalo-<uid>,
// created 0700, checked to be ours and opened without following links).
#pragma once

#include <string>

namespace sarnovel {

// The folder as bytes without a trailing '/'; false (and `error` says why) when no safe folder
// can be had.
bool UserRuntimeFolder(std::string* folder, std::string* error);

}  // namespace sarnovel
