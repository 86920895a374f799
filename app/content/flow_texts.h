// Texts of the scan and clean flows: translated formats and the engine's status codes as the
// analytics tracker records them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sarnovel::content {

// Translates `source`, then puts each argument in place of the next "%d" or "%s".
std::u16string FormatTranslated(std::u16string_view source, std::initializer_list<std::u16string> args);

std::u16string NumberText(uint64_t value);

// An sn_status as snake_case text ("ok", "failure", ...); "unknown_<n>" for other values.
std::string StatusCodeText(uint32_t status);

}  // namespace sarnovel::content
