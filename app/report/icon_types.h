// The records the file icon load step, the icon cache and the loaders pass between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel {

// A path at a pixel size. Equal when size and path are equal code unit by code unit.
struct IconCacheKey {
  std::u16string path;
  int32_t size = 16;

  bool operator==(const IconCacheKey&) const = default;
};

struct IconCacheKeyHash {
  size_t operator()(const IconCacheKey& key) const;
};

// POSIX paths keep their case (the file system tells "A" from "a"); other texts lower their
// ASCII letters. The size is at least 16.
IconCacheKey MakeIconCacheKey(std::u16string_view path, int32_t pixel_size);

// What a file was when its icon was made; the last-access time is not part of it.
struct FileIdentity {
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint64_t creation_time = 0;    // file time; 0 where the file system keeps none
  uint64_t last_write_time = 0;  // file time
  bool exists = false;

  // Equal when attributes, size and both times are equal; `exists` is not compared.
  bool SameAs(const FileIdentity& other) const {
    return attributes == other.attributes && size == other.size && creation_time == other.creation_time &&
           last_write_time == other.last_write_time;
  }
};

// Premultiplied BGRA (blue in the low byte, alpha in the high one), rows top to bottom: what
// IBitmap::Init takes.
struct RawIconPixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

enum class IconLoadOutcome : int32_t {
  Untracked = 0,  // the key had no place in the cache's revision table; nothing else counts
  Missing = 1,    // no file at the stamp
  Unchanged = 2,  // the cache holds an icon made from the current identity; nothing extracted
  Loaded = 3,     // pixels extracted and the file did not change meanwhile
  NoImage = 4,    // no pixels (or no extraction possible) and the file did not change
  Changed = 5,    // the identity at the stamp differs from the one read before extraction
};

class TrackedIconRevision;

struct IconLoadResult {
  IconLoadOutcome outcome = IconLoadOutcome::Untracked;
  FileIdentity identity;
  std::shared_ptr<const RawIconPixels> pixels;   // only with Loaded
  std::shared_ptr<TrackedIconRevision> tracked;  // keeps the key in the revision table
  uint64_t revision = 0;
};

struct CachedIconSnapshot {
  bool found = false;
  FileIdentity identity;
  uint64_t revision = 0;
};

}  // namespace sarnovel
