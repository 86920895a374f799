// Decodes arbitrary bytes as a hive; whatever decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sys/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto root = sarnovel::platform::DecodeHive(bytes)) {
    if (sarnovel::platform::EncodeHive(*root) != bytes) std::abort();
  }
  return 0;
}
