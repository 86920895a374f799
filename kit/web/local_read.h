// The engine's one road to local files: only a regular file below the program folder, opened
// without following a trailing link's device or waiting on a FIFO, and read up to a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/web/web_host.h"

namespace kit_web {

// Reads `path` when it names a regular file inside `root` (an absolute folder; an empty root
// reads nothing). A path with "." or ".." segments is refused. `status` is 200 on success.
FetchResult ReadLocalFile(const std::string& path, const std::string& root, size_t cap = kMaxResourceBytes);

// How many files ReadLocalFile has opened in this process.
uint64_t LocalFilesOpened();

}  // namespace kit_web
