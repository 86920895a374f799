// Texts of the scan and clean flows: translated formats and the engine's status codes as the
// analytics tracker records them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/open_file_limit.h"

namespace sarnovel::content {

// A translated text of the host (context "content_host"); unchanged without an application.
std::u16string Translate(std::u16string_view source);

// Translates `source`, then puts each argument in place of the next "%d" or "%s".
std::u16string FormatTranslated(std::u16string_view source, std::initializer_list<std::u16string> args);

std::u16string NumberText(uint64_t value);

// What failed: a scan or a clean, each with its own remedy.
enum class FailedRun { kScan, kClean };

// When few descriptors were free as the run started (`at_start`, platform::ShortOfDescriptors),
// the translated line for the notice of its failure that says how many of the limit were and what
// to do: a walk or a compare short of descriptors fails them. nullopt otherwise.
std::optional<std::u16string> ShortOfDescriptorsText(const std::optional<platform::DescriptorRoom>& at_start,
                                                     FailedRun run);

// An sn_status as snake_case text ("ok", "failure", ...); "unknown_<n>" for other values.
std::string StatusCodeText(uint32_t status);

}  // namespace sarnovel::content
