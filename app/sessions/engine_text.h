// Reading one engine text by the two-call rule.
#pragma once

#include <cstdint>
#include <string>

#include "sarnovel_core.h"

namespace sarnovel::sessions {

// `call(buffer, capacity, needed)` is an engine text function bound to its handle. Asks for the
// length first, then reads into a buffer of exactly that size; empty when either call fails.
template <typename Call>
std::u16string ReadEngineText(const Call& call) {
  uint64_t needed = 0;
  if (call(nullptr, 0, &needed) != SN_BUFFER_TOO_SMALL || needed == 0) return {};
  std::u16string text(needed, u'\0');
  if (call(text.data(), needed, &needed) != SN_OK) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

}  // namespace sarnovel::sessions
