/*
 * Moves text between UTF-16 and the UTF-8, ANSI and OEM encodings through the platform's code-page
 * calls. UTF-16 is the hub: a narrow-to-narrow conversion decodes into a wide temporary and
 * encodes from there. The Try functions do most of the work, and the value functions wrap them and
 * hand back the output string. IsUtf8 stands apart, counting bytes without converting.
 */
#include "app/foundation/base/text_convert.h"

#include "platform/text/codepage.h"

namespace sarnovel {
namespace {

using platform::kCpAcp;
using platform::kCpOemcp;
using platform::kCpUtf8;

// Without a NUL, find gives npos and substr then keeps the whole view.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }
std::u16string_view UpToNul(std::u16string_view s) { return s.substr(0, s.find(u'\0')); }

bool TryDecode(uint32_t cp, std::string_view in, std::u16string& out) {
  // Decoding goes into a local first, so a failure cannot leave partial text in out.
  std::u16string result;
  if (!platform::DecodeCodePage(cp, UpToNul(in), &result)) return false;
  out = std::move(result);
  return true;
}

bool TryEncode(uint32_t cp, std::u16string_view in, std::string& out) {
  std::string result;
  if (!platform::EncodeCodePage(cp, UpToNul(in), &result)) return false;
  out = std::move(result);
  return true;
}

}  // namespace

bool TryUtf8ToWide(std::string_view in, std::u16string& out) { return TryDecode(kCpUtf8, in, out); }
bool TryAnsiToWide(std::string_view in, std::u16string& out) { return TryDecode(kCpAcp, in, out); }
bool TryWideToUtf8(std::u16string_view in, std::string& out) { return TryEncode(kCpUtf8, in, out); }
bool TryWideToOem(std::u16string_view in, std::string& out) { return TryEncode(kCpOemcp, in, out); }

bool TryUtf8ToOem(std::string_view in, std::string& out) {
  std::u16string wide;
  return TryUtf8ToWide(in, wide) && TryWideToOem(wide, out);
}

bool TryAnsiToUtf8(std::string_view in, std::string& out) {
  std::u16string wide;
  return TryAnsiToWide(in, wide) && TryWideToUtf8(wide, out);
}

// Skips UpToNul by calling the platform directly, which is how embedded NULs survive here.
std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  platform::EncodeCodePage(kCpUtf8, text, &out);
  return out;
}

std::string WideZToUtf8(std::u16string_view text) {
  std::string out;
  TryWideToUtf8(text, out);
  return out;
}

std::u16string Utf8ZToWide(std::string_view text) {
  std::u16string out;
  TryUtf8ToWide(text, out);
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  TryAnsiToWide(text, out);
  return out;
}

std::string WideToOem(std::u16string_view text) {
  std::string out;
  TryWideToOem(text, out);
  return out;
}

std::string Utf8ToOem(std::string_view text) {
  std::string out;
  return TryUtf8ToOem(text, out) ? out : std::string();
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  return TryAnsiToUtf8(text, out) ? out : std::string();
}

std::u16string WideToWide(std::u16string_view text) { return std::u16string(text); }

bool IsUtf8(std::string_view text) {
  if (text.empty()) return false;
  // Continuation bytes still owed to the current lead byte.
  int expected = 0;
  bool ascii = true;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) ascii = false;
    if (expected > 0) {
      if (b < 0x80 || b > 0xBF) return false;
      --expected;
      continue;
    }
    if (b < 0x80) continue;
    // A continuation byte with no lead before it.
    if (b <= 0xBF) return false;
    // The lead byte's range sets the debt: E4 B8 AD goes 2, 1, 0 and passes, while D6 D0 owes 1
    // after D6 and fails because D0 is above BF.
    if (b <= 0xDF)
      expected = 1;
    else if (b <= 0xEF)
      expected = 2;
    else if (b <= 0xF7)
      expected = 3;
    else if (b <= 0xFB)
      expected = 4;
    else if (b <= 0xFD)
      expected = 5;
    else
      expected = 4;
  }
  // A debt left at the end means a cut sequence; pure ASCII is also answered false.
  return expected == 0 && !ascii;
}

std::u16string ExceptionTextToWide(const std::exception& e) { return AnsiToWide(e.what()); }
std::u16string ExceptionTextUtf8ToWide(const std::exception& e) { return Utf8ZToWide(e.what()); }

}  // namespace sarnovel
