// The updater's copy beside config.ini: placed again unless it is the program folder's updater
// (same last-write time, size and content), and started only when nobody else could have
// changed it.
#pragma once

#include <string>

#include "platform/fs/unique_fd.h"

namespace sarnovel {

// Keeps `target` when both files open for reading and have the same last-write time, size and
// SHA-256 digest; otherwise replaces it atomically by a copy of `source` (owner-only, executable) that takes
// the source's last-write time. False when a copy was needed and failed (the target is then
// untouched).
bool PlaceUpdaterCopy(const std::string& source, const std::string& target);

// 0 when `path` is a regular file (not a link) owned by this user and not writable by group or
// others; else the errno to report (ENOENT when missing, EPERM otherwise). The file is judged by
// the descriptor it is opened as; with `fd` that descriptor is kept, to start it from.
int CheckUpdaterFile(const std::string& path, platform::UniqueFd* fd = nullptr);

}  // namespace sarnovel
