// The cache reader on arbitrary bytes: it must never crash, and whatever it keeps must survive
// a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/src/hash/cache_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sarnovel::hash;
  // A fixed clock inside the window of the corpus entries, so kept entries are exercised.
  constexpr uint64_t kNow = 134'000'000'000'000'000;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DuplicateHashCache cache = DecodeDuplicateHashCache(bytes, kNow);
  const DuplicateHashCache again = DecodeDuplicateHashCache(EncodeDuplicateHashCache(cache), kNow);
  if (again != cache) std::abort();
  return 0;
}
