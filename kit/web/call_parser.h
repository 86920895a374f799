// Page-to-program calls without a script engine: a script is one call `name(arg, ...)` whose
// arguments are string literals (with JavaScript escapes), integers, true/false/null or nested
// calls. Anything else does not parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kit_web {

struct Call;
struct Null {
  friend bool operator==(Null, Null) = default;
};
using CallArg = std::variant<Null, bool, int32_t, std::u32string, std::shared_ptr<Call>>;

struct Call {
  std::string name;
  std::vector<CallArg> args;
};

struct ParsedScript {
  std::shared_ptr<Call> call;  // null when the text does not parse
  std::string error;
};

ParsedScript ParseCall(std::u32string_view text);
// "name(arg|arg)": strings in UTF-8 as decoded, nested calls written the same way.
std::string DescribeCall(const Call& call);

}  // namespace kit_web
