#include "app/report/icon_types.h"

#include <algorithm>

#include "platform/text/path_text.h"

namespace sarnovel {
namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t FnvByte(uint64_t h, uint8_t b) { return (h ^ b) * kFnvPrime; }

}  // namespace

size_t IconCacheKeyHash::operator()(const IconCacheKey& key) const {
  uint64_t h = kFnvOffset;
  for (char16_t c : key.path) {
    h = FnvByte(h, static_cast<uint8_t>(c & 0xFF));
    h = FnvByte(h, static_cast<uint8_t>(c >> 8));
  }
  uint64_t s = kFnvOffset;
  const uint32_t size = static_cast<uint32_t>(key.size);
  for (int i = 0; i < 4; ++i) s = FnvByte(s, static_cast<uint8_t>(size >> (8 * i)));
  return static_cast<size_t>(h ^ (s + 0x9E3779B9ull + (h << 6) + (h >> 2)));
}

IconCacheKey MakeIconCacheKey(std::u16string_view path, int32_t pixel_size) {
  IconCacheKey key;
  key.path.assign(path);
  // A POSIX file system tells names apart by case, so a key that folded it could show one file's
  // icon for another.
  if (!platform::IsPosixPath(path)) {
    for (char16_t& c : key.path) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  key.size = std::max<int32_t>(pixel_size, 16);
  return key;
}

}  // namespace sarnovel
