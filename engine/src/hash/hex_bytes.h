// Lower-case hex digits, two a byte: how the scan holds a small file's 300-digit sample key in half
// the room until it needs the digits.
#pragma once

#include <cstddef>
#include <string_view>

namespace sarnovel::hash {

// Whether `text` is an even number of lower-case hex digits.
inline bool IsPackableHex(std::string_view text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `text` (IsPackableHex) as text.size() / 2 bytes.
inline void PackHex(std::string_view text, char* out) {
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < text.size(); i += 2) *out++ = static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
}

// `digits` (even) digits of the packed bytes at `packed`; returns the end of what it wrote.
inline char* StoreUnpackedHex(char* p, const char* packed, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digits / 2; ++i) {
    const auto byte = static_cast<unsigned char>(packed[i]);
    *p++ = kDigits[byte >> 4];
    *p++ = kDigits[byte & 0xF];
  }
  return p;
}

}  // namespace sarnovel::hash
