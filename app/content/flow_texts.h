// Texts of the scan and clean flows: translated formats and the engine's status codes as the
// analytics tracker records them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace sarnovel::content {

// A translated text of the host (context "content_host"); unchanged without an application.
std::u16string Translate(std::u16string_view source);

// Translates `source`, then puts each argument in place of the next "%d" or "%s".
std::u16string FormatTranslated(std::u16string_view source, std::initializer_list<std::u16string> args);

std::u16string NumberText(uint64_t value);

// Under a low limit of open files (platform::LowOpenFileLimit), the translated line that names it
// for the notice of a failed scan or clean: a walk or a compare short of descriptors fails them.
// nullopt otherwise.
std::optional<std::u16string> LowOpenFileLimitText();

// An sn_status as snake_case text ("ok", "failure", ...); "unknown_<n>" for other values.
std::string StatusCodeText(uint32_t status);

}  // namespace sarnovel::content
