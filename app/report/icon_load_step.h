// One icon load: the file's identity before and after extraction (the second under a lock of
// the key's own, together with a fresh revision), so a file that changes meanwhile is reported
// as changed and never cached with a stale picture; nothing is extracted when the cache already
// holds an icon of the same identity. Any thread; touches no kit object.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/report/icon_types.h"

namespace sarnovel {

class FileIconProvider;

class ReportIconCache;

// 1, 2, 3 … process-wide; never 0.
uint64_t NextIconRevision();

// The result for the path at the size, extracted by `provider`, checked against `cache` (what
// it holds, its revision table and its key locks); `com_ready` false skips extraction.
// Provider failures give no pixels, never an error.
IconLoadResult LoadFileIcon(ReportIconCache& cache, FileIconProvider& provider, std::u16string_view path,
                            int32_t pixel_size, bool com_ready);

}  // namespace sarnovel
