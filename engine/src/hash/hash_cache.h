// The duplicate-hash cache file on disk: where it lives, how a file path becomes its key, and
// loading and saving it. Every fault in loading is a cache miss; every fault in saving leaves
// the previous file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/src/hash/cache_format.h"

namespace sarnovel::hash {

// The cache file for a user home. A POSIX home H gives
// "H/.cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin"; a drive home ("C:\Users\a") or a
// share ("\\srv\u") gives "<home>\AppData\Local\Orvantis\Brevalo\cache\duplicate-hashes-v1.bin";
// any other home (empty, relative, a bare drive) gives an empty text: the cache is off.
std::u16string GetDuplicateCachePath(std::u16string_view user_home);

// Whether a cache file path is one this system reads and saves: any other turns the cache off.
bool IsDuplicateCacheUsable(std::u16string_view path);

// The checksum file beside a cache file: its path followed by ".sum".
std::u16string GetDuplicateCacheChecksumPath(std::u16string_view cache_path);

// The text before the last '\' or '/', or empty.
std::u16string_view GetParentDirectory(std::u16string_view path);

// The key of a file path. A POSIX path keeps its exact bytes, with ".", ".." and repeated
// separators resolved lexically: two names that differ in case are two files. Other paths
// turn '/' into '\' and fold ASCII letters, as their file systems compare names.
std::u16string MakeCacheKey(std::u16string_view path);

// True when MakeCacheKey would return the path unchanged (a POSIX path with nothing to resolve).
bool IsCacheKeyForm(std::u16string_view path);

// The loaded entry under a file path's key, or DuplicateHashCache::kNone.
uint32_t FindCacheEntry(const DuplicateHashCache& cache, std::u16string_view path);

// Records a file's entry under its path's key; `entry` is FindCacheEntry's answer for the path,
// or kNone (see DuplicateHashCache::Record).
void RecordCacheEntry(DuplicateHashCache& cache, uint32_t entry, std::u16string_view path, CachedHashEntry values);
// The same for a path held as a shared text: a path already in key form is shared by the new
// entry, not copied.
void RecordSharedCacheEntry(DuplicateHashCache& cache, uint32_t entry, const engine::SharedText& path,
                            CachedHashEntry values);

// Current UTC file time, the cache's clock.
uint64_t CurrentUtcFileTime();

// Reads the cache file. An empty or non-POSIX path, a missing, foreign, damaged or oversized
// file, a checksum file that is missing or does not match the file's bytes, or a raised cancel
// word give an empty cache.
DuplicateHashCache LoadDuplicateHashCache(std::u16string_view path, const CancelWord& cancel, uint64_t now);

// The entry count a cache file's header states (at most kCacheMaxEntries), read without checking
// the file: only a hint, such as how many files a rescan is about to list. 0 without such a file.
uint32_t PeekDuplicateCacheCount(std::u16string_view path);

// Replaces the cache file atomically with `cache` encoded, changes merged in: a uniquely named
// temporary file beside it is written, flushed to disk and renamed over it, then the folder is
// flushed; the checksum file follows the same way. Creates the folder (0700) when missing. Does nothing for an empty or
// non-POSIX path or a raised cancel word; on any failure the temporary file is removed and the old cache stays. Returns
// whether it replaced it. The file is written as it is encoded, never held whole beside the cache.
// With `replaced`, the file the cache was loaded from, which it kept open, is handed back there
// still open, saved or not: a file system frees a replaced file's blocks only at its last close,
// which can take as long as the flush, and the caller can let it go where nothing waits for that.
bool SaveDuplicateHashCache(std::u16string_view path, DuplicateHashCache cache, const CancelWord& cancel,
                            std::shared_ptr<const void>* replaced = nullptr);

}  // namespace sarnovel::hash
