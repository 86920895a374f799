// One icon load: the file's identity before and after extraction (the second under a lock of
// the key's own, together with a fresh revision), so a file that changes meanwhile is reported
// as changed and never cached with a stale picture; nothing is extracted when the cache already
// holds an icon of the same identity. Any thread; touches no kit object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/report/icon_types.h"

namespace sarnovel {

class FileIconProvider;

// 1, 2, 3 … process-wide; never 0.
uint64_t NextIconRevision();

// The one mutex of the key while anybody holds it.
std::shared_ptr<std::mutex> AcquireIconKeyLock(const IconCacheKey& key);

// The result for the path at the size, extracted by `provider`; `com_ready` false skips
// extraction. Provider failures give no pixels, never an error.
IconLoadResult LoadFileIcon(FileIconProvider& provider, std::u16string_view path, int32_t pixel_size, bool com_ready);

// For tests: the keys the lock registry holds.
size_t IconKeyLockCountForTesting();

}  // namespace sarnovel
