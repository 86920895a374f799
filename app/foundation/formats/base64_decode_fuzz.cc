// Fuzz target for the Base64 decoder: any input decodes without reading past its end, and
// the encoding of any bytes decodes back to them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/foundation/formats/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is seen by the sanitizers.
  char* copy = static_cast<char*>(std::malloc(size ? size : 1));
  std::copy(data, data + size, copy);
  sarnovel::CBase64Ex b;
  const std::string decoded = b.Decode(copy, size);
  if (decoded.size() > size) std::abort();
  std::free(copy);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = b.Encode(bytes.data(), bytes.size());
  if (b.Decode(text.data(), text.size()) != bytes) std::abort();
  return 0;
}
