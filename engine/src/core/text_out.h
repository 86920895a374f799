// The two-call text rule shared by every export that returns text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "sarnovel_core.h"

namespace sarnovel::engine {

// Writes text.size() + 1 to *needed (when not null); copies text and NUL when the buffer is
// not null and large enough, else leaves the buffer alone and returns SN_BUFFER_TOO_SMALL.
template <typename Char>
sn_status CopyTextOut(std::basic_string_view<Char> text, Char* buffer, uint64_t capacity, uint64_t* needed) {
  const uint64_t need = static_cast<uint64_t>(text.size()) + 1;
  if (needed != nullptr) *needed = need;
  if (buffer == nullptr || capacity < need) return SN_BUFFER_TOO_SMALL;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = Char{};
  return SN_OK;
}

inline sn_status CopyTextOut(std::u16string_view text, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  return CopyTextOut<char16_t>(text, buffer, capacity, needed);
}

inline sn_status CopyBytesOut(std::string_view text, char* buffer, uint64_t capacity, uint64_t* needed) {
  return CopyTextOut<char>(text, buffer, capacity, needed);
}

}  // namespace sarnovel::engine
