// Stand-in for OutputDebugStringW: the "debugger output" is standard error, each text written
// in one call behind a fixed prefix so it can be told apart from other output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sarnovel::platform {

inline constexpr std::string_view kDebugOutputPrefix = "[brevalo-debug] ";

// Writes the prefix and the text (as UTF-8) to standard error in one write.
void OutputDebugStringW(std::u16string_view text);

// Routes debugger output to `sink` instead (for tests); an empty function restores stderr.
void SetDebugOutputSinkForTesting(std::function<void(std::u16string_view)> sink);

}  // namespace sarnovel::platform
