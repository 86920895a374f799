// Fuzz target for CJsonCppReader::Parse: any text parses, is refused, or (a root that is not
// an object) raises jsoncpp's logic error; nothing else escapes.
#include <cstdint>
#include <string>

#include "app/foundation/formats/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> out;
  try {
    sarnovel::CJsonCppReader::Parse(text, out);
  } catch (const Json::LogicError&) {
  }
  return 0;
}
