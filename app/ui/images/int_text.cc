/*
 * Reads the number in one pass: blanks, at most one sign, then digits up to the first character
 * that is none, so "12px" gives 12 and "-0x10" gives -16.
 */
#include "app/ui/images/int_text.h"

namespace sarnovel::ui {

int32_t ParseIntOrHex(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  uint32_t value = 0;  // wraps like the 32-bit result it becomes
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    for (i += 2; i < text.size(); ++i) {
      const char16_t c = text[i];
      int digit = -1;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      if (digit < 0) break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  }
  // Negating while still unsigned avoids signed overflow: "-2147483648" reaches 0x80000000 and
  // stays the lowest int32_t.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace sarnovel::ui
