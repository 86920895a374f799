// Fuzz entry of the rules reader: decoding and parsing any bytes gives 0 or 3 and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/src/rules/junk_rules_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovel::engine::RuleElement root;
  const auto status =
      sarnovel::engine::ParseJunkRulesBytes(std::string_view(reinterpret_cast<const char*>(data), size), &root);
  if (status.code() != SN_OK && status.code() != SN_FAILURE) std::abort();
  return 0;
}
