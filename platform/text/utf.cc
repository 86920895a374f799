/*
 * Converts between UTF-8 and UTF-16 in a lossless and a display form. Everything that reads UTF-8
 * beyond plain ASCII steps through it with ValidSequenceLength, and a result of 0 makes the caller
 * deal with one byte and try again at the next. In the other direction ForEachCodePoint joins
 * surrogate pairs and flags the unpaired ones, and its callback decides what to write for those.
 * No state is kept between calls.
 */
#include "platform/text/utf.h"

#include <cstdint>

namespace sarnovel::platform {
namespace {

// Surrogates are not refused here: they get the three-byte form, which Utf16ToUtf8Lossless relies
// on for those it does not turn into bytes. For U+4E2D the three-byte branch writes 0xE4, 0xB8,
// 0xAD.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Walks UTF-16 text calling emit(code point, is_unpaired_surrogate).
template <typename Emit>
void ForEachCodePoint(std::u16string_view text, Emit emit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      emit(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), false);
      ++i;
    } else {
      emit(static_cast<char32_t>(u), u >= 0xD800 && u <= 0xDFFF);
    }
  }
}

}  // namespace

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The subtraction leaves 20 bits, ten for each unit: 0x1F600 becomes 0xF600, then 0xD800 +
    // 0x3D and 0xDC00 + 0x200.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

std::u16string Utf8ToUtf16Lossless(std::string_view bytes) {
  std::u16string out;
  Utf8ToUtf16Lossless(bytes, &out);
  return out;
}

void Utf8ToUtf16Lossless(std::string_view bytes, std::u16string* out) {
  // Names are mostly ASCII: such bytes are widened a byte to a unit, without decoding (both loops
  // without branches, as in the inverse below).
  unsigned char any = 0;
  // The OR stays below 0x80 only if no byte has its top bit set. Empty input leaves it 0, and the
  // resize below then empties *out.
  for (const char c : bytes) any |= static_cast<unsigned char>(c);
  if (any < 0x80) {
    out->resize(bytes.size());
    char16_t* to = out->data();
    for (std::size_t i = 0; i < bytes.size(); ++i) to[i] = static_cast<unsigned char>(bytes[i]);
    return;
  }
  out->clear();
  out->reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t len = ValidSequenceLength(bytes, i, &cp);
    if (len == 0) {
      // A refused byte is at least 0x80, so the unit falls in U+DC80..U+DCFF. Going on by one byte
      // only lets a valid sequence right after a bad byte still be decoded.
      out->push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      AppendUtf16(*out, cp);
      i += len;
    }
  }
}

std::string Utf16ToUtf8Lossless(std::u16string_view text) {
  // Paths are mostly ASCII: such a text is copied a unit to a byte, without decoding (both loops
  // without branches, so the compiler does many units at once).
  char16_t any = 0;
  for (const char16_t u : text) any |= u;
  std::string out;
  if (any < 0x80) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
    return out;
  }
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp, bool unpaired) {
    // Just these units stand for raw bytes; U+DC00..U+DC7F would give ASCII bytes, which the
    // decoder never escapes.
    if (unpaired && cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));
    } else {
      AppendUtf8(out, cp);
    }
  });
  return out;
}

std::size_t ValidSequenceLength(std::string_view s, std::size_t i, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end is refused before its missing bytes are read.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes
  // must reach. *out is set only after this check.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t len = ValidSequenceLength(bytes, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf8DisplayForm(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t len = ValidSequenceLength(bytes, i, &cp);
    if (len == 0) {
      // U+FFFD takes three bytes in place of one, so the result can outgrow the reserved size.
      AppendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string Utf16ToUtf8Display(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp, bool unpaired) { AppendUtf8(out, unpaired ? 0xFFFD : cp); });
  return out;
}

}  // namespace sarnovel::platform
