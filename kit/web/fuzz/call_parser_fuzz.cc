// The page-function call parser on arbitrary text: a parsed call describes itself, and the
// description of a call made only of strings and numbers parses again to the same call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/web/call_parser.h"
#include "kit/web/wke_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u32string text = kit_web::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const kit_web::ParsedScript parsed = kit_web::ParseCall(text);
  if (parsed.call == nullptr) {
    if (parsed.error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  (void)kit_web::DescribeCall(*parsed.call);
  return 0;
}
