/*
 * Expands a printf-style wide format by walking it once. Run copies plain text, ParseField reads
 * one field, and Convert takes the next argument and checks its kind. Numbers are handed to the
 * narrow snprintf with a rebuilt format, while text and characters are converted and padded here.
 * A false from any step travels up through Run and discards the text built so far, so the caller
 * gets all or nothing.
 */
#include "app/foundation/base/format_w.h"

#include <cstdio>
#include <optional>

#include "app/foundation/base/text_convert.h"

namespace sarnovel {
namespace {

// Widths and precisions past this are refused rather than allocated.
constexpr int kMaxField = 1 << 20;

enum class Size { kDefault, kChar, kShort, kLong32, kLong64, kPtr, kWide, kNarrow };

// One parsed field. A width or precision of -1 means that none was given, which differs from 0:
// "%.0f" and "%f" print different text.
struct FieldFormat {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
  char16_t conv = 0;
};

// Good for one Run: next_ is not set back, so a second call would go on after the arguments
// already used.
class Formatter {
 public:
  Formatter(std::u16string_view format, const FormatArg* args, size_t count)
      : fmt_(format), args_(args), count_(count) {}

  std::optional<std::u16string> Run() {
    std::u16string out;
    size_t i = 0;
    while (i < fmt_.size()) {
      const char16_t c = fmt_[i++];
      if (c != u'%') {
        out.push_back(c);
        continue;
      }
      FieldFormat field;
      // i stands just after the '%' and is moved past the conversion letter.
      if (!ParseField(i, field)) return std::nullopt;
      if (field.conv == u'%') {
        out.push_back(u'%');
        continue;
      }
      if (!Convert(field, out)) return std::nullopt;
    }
    return out;
  }

 private:
  // Null once the arguments are used up. FormatW adds an empty element to its array but leaves it
  // out of the count, so it is not reached here.
  const FormatArg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }

  // Takes a number from a '*' argument or from digits. With neither it gives 0, so "%.f" has
  // precision 0.
  bool ReadNumber(size_t& i, int& out) {
    if (i < fmt_.size() && fmt_[i] == u'*') {
      ++i;
      const FormatArg* a = Next();
      if (!a || (a->kind() != FormatArg::Kind::kSigned && a->kind() != FormatArg::Kind::kUnsigned)) {
        return false;
      }
      const int64_t v = a->as_signed();
      // Values too large become kMaxField + 1, which ParseField refuses later. The lower bound
      // keeps the negation of a width within range.
      out = static_cast<int>(v < -kMaxField ? -kMaxField : v > kMaxField ? kMaxField + 1 : v);
      return true;
    }
    int64_t v = 0;
    while (i < fmt_.size() && fmt_[i] >= u'0' && fmt_[i] <= u'9') {
      v = v * 10 + (fmt_[i++] - u'0');
      // Holding v just past the limit stops a long run of digits from overflowing: 99999999 ends
      // as 1048577 and is refused.
      if (v > kMaxField) v = kMaxField + 1;
    }
    out = static_cast<int>(v);
    return true;
  }

  bool ParseField(size_t& i, FieldFormat& field) {
    while (i < fmt_.size() && std::u16string_view(u"-+ #0").find(fmt_[i]) != std::u16string_view::npos) {
      field.flags.push_back(static_cast<char>(fmt_[i++]));
    }
    const size_t width_start = i;
    // A leading 0 never gets here because the flag loop has taken it: "%08x" is flag '0' with
    // width 8.
    if (i < fmt_.size() && (fmt_[i] == u'*' || (fmt_[i] >= u'1' && fmt_[i] <= u'9'))) {
      if (!ReadNumber(i, field.width)) return false;
      if (i < fmt_.size() && fmt_[i] == u'$' && fmt_[width_start] != u'*') return false;  // positional
      if (field.width < 0) {  // a negative '*' width means left-justified
        field.flags.push_back('-');
        field.width = -field.width;
      }
    }
    if (i < fmt_.size() && fmt_[i] == u'.') {
      ++i;
      // A negative '*' precision stays negative and is later treated as if none was given.
      if (!ReadNumber(i, field.precision)) return false;
    }
    if (field.width > kMaxField || field.precision > kMaxField) return false;
    // The longer prefixes must be tried first, or "ll" would be read as 'l' and "I64" as 'I'. At
    // the end of the format substr gives an empty view, so nothing matches.
    auto starts = [&](std::u16string_view s) { return fmt_.substr(i, s.size()) == s; };
    if (starts(u"I64"))
      field.size = Size::kLong64, i += 3;
    else if (starts(u"I32"))
      field.size = Size::kLong32, i += 3;
    else if (starts(u"ll"))
      field.size = Size::kLong64, i += 2;
    else if (starts(u"hh"))
      field.size = Size::kChar, i += 2;
    else if (i < fmt_.size()) {
      switch (fmt_[i]) {
        // One letter serves two uses: 16 bits for integers, narrow for text and characters.
        case u'h':
          field.size = Size::kNarrow, ++i;
          break;
        case u'l':
          field.size = Size::kWide, ++i;
          break;
        case u'w':
          field.size = Size::kWide, ++i;
          break;
        case u'L':
          field.size = Size::kLong64, ++i;
          break;
        case u'j':
          field.size = Size::kLong64, ++i;
          break;
        case u'I':
        case u'z':
        case u't':
          field.size = Size::kPtr, ++i;
          break;
        default:
          break;
      }
    }
    // The format ended inside a field, as in "abc%".
    if (i >= fmt_.size()) return false;
    field.conv = fmt_[i++];
    return true;
  }

  // Each char becomes one unit without decoding. That suits number text; ANSI text must go through
  // AnsiToWide.
  static std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  // Pads `body` to the width; zero padding is left to snprintf for numbers.
  static void Pad(const FieldFormat& field, std::u16string_view body, std::u16string& out) {
    // Width counts UTF-16 units: "de" in "%5s" gets three spaces.
    const size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
    const size_t pad = body.size() < width ? width - body.size() : 0;
    const bool left = field.flags.find('-') != std::string::npos;
    if (!left) out.append(pad, u' ');
    out.append(body);
    if (left) out.append(pad, u' ');
  }

  // Rebuilds the field for snprintf with a length text that fits the C type passed, not the one in
  // the wide format: "%#08x" becomes "%#08llx".
  std::string NarrowFormat(const FieldFormat& field, const char* length, char conv) {
    std::string s = "%" + field.flags;
    if (field.width >= 0) s += std::to_string(field.width);
    if (field.precision >= 0) {
      s += '.';  // appended apart: g++ 12 warns falsely on "." + std::to_string(...)
      s += std::to_string(field.precision);
    }
    s += length;
    s += conv;
    return s;
  }

  template <typename T>
  std::u16string Snprintf(const std::string& f, T value) {
    // The first call only measures. The buffer needs one more byte for the terminator, which the
    // resize below cuts off again. The type of value must match the length text in f.
    const int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n < 0) return {};
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), f.c_str(), value);
    buf.resize(static_cast<size_t>(n));
    return Widen(buf);
  }

  bool Integer(const FieldFormat& field, const FormatArg& a, std::u16string& out) {
    if (a.kind() != FormatArg::Kind::kSigned && a.kind() != FormatArg::Kind::kUnsigned) return false;
    const bool is_signed = field.conv == u'd' || field.conv == u'i';
    // The value is cut to its size below and then passed as 64 bits, so the length text is "ll"
    // for each size.
    const std::string f = NarrowFormat(field, "ll", static_cast<char>(field.conv));
    if (is_signed) {
      int64_t v = a.as_signed();
      switch (field.size) {
        case Size::kChar:
          // For example, 200 with "%hhd" prints -56.
          v = static_cast<signed char>(v);
          break;
        case Size::kShort:
        case Size::kNarrow:
          v = static_cast<int16_t>(v);
          break;
        case Size::kLong64:
        case Size::kPtr:
          break;
        default:
          // 4294967297 is 2^32 + 1, so "%ld" prints 1.
          v = static_cast<int32_t>(v);
          break;  // "l" is 32 bits on Windows
      }
      out += Snprintf(f, static_cast<long long>(v));
    } else {
      uint64_t v = a.as_unsigned();
      switch (field.size) {
        case Size::kChar:
          v = static_cast<unsigned char>(v);
          break;
        case Size::kShort:
        case Size::kNarrow:
          v = static_cast<uint16_t>(v);
          break;
        case Size::kLong64:
        case Size::kPtr:
          break;
        default:
          // Drops the sign bits of a negative argument: -1 with "%x" prints ffffffff, not sixteen
          // digits.
          v = static_cast<uint32_t>(v);
          break;
      }
      out += Snprintf(f, static_cast<unsigned long long>(v));
    }
    return true;
  }

  bool Text(const FieldFormat& field, const FormatArg& a, bool narrow, std::u16string& out) {
    std::u16string body;
    if (narrow) {
      if (a.kind() != FormatArg::Kind::kNarrow) return false;
      body = a.is_null() ? u"(null)" : AnsiToWide(a.narrow());
    } else {
      if (a.kind() != FormatArg::Kind::kWide) return false;
      // Stops at the first zero unit, as a C string would, even when the view is longer.
      body = a.is_null() ? u"(null)" : std::u16string(a.wide().substr(0, a.wide().find(u'\0')));
    }
    // Precision counts units after the conversion to wide text and applies to "(null)" too: "%.3s"
    // with a null pointer gives "(nu".
    if (field.precision >= 0 && body.size() > static_cast<size_t>(field.precision)) {
      body.resize(static_cast<size_t>(field.precision));
    }
    Pad(field, body, out);
    return true;
  }

  bool Char(const FieldFormat& field, const FormatArg& a, bool narrow, std::u16string& out) {
    if (a.kind() != FormatArg::Kind::kSigned && a.kind() != FormatArg::Kind::kUnsigned) return false;
    std::u16string body;
    if (narrow) {
      const char ch = static_cast<char>(a.as_unsigned() & 0xFF);
      body = AnsiToWide(std::string_view(&ch, 1));
      // If the single byte converts to no text, a zero unit stands in, so the field still yields
      // one unit.
      if (body.empty()) body.push_back(u'\0');
    } else {
      body.push_back(static_cast<char16_t>(a.as_unsigned() & 0xFFFF));
    }
    Pad(field, body, out);
    return true;
  }

  bool Convert(const FieldFormat& field, std::u16string& out) {
    if (field.conv == u'n') return false;
    // Any '*' arguments were taken during parsing, so the order is width, precision, value.
    const FormatArg* a = Next();
    if (a == nullptr) return false;
    switch (field.conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        return Integer(field, *a, out);
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (a->kind() != FormatArg::Kind::kDouble) return false;
        // A double is what is passed, so the length text is empty and a size prefix such as 'L'
        // has no effect.
        out += Snprintf(NarrowFormat(field, "", static_cast<char>(field.conv)), a->as_double());
        return true;
      case u's':
        return Text(field, *a, field.size == Size::kNarrow, out);
      case u'S':
        // The reverse of 's': narrow unless 'l' or 'w' asks for wide.
        return Text(field, *a, field.size != Size::kWide, out);
      case u'c':
        return Char(field, *a, field.size == Size::kNarrow, out);
      case u'C':
        return Char(field, *a, field.size != Size::kWide, out);
      case u'p': {
        if (a->kind() != FormatArg::Kind::kPointer) return false;
        // The copy drops flags and width so that the number is exactly 16 digits. Pad then applies
        // the original width: "%20p" puts four spaces in front.
        FieldFormat hex = field;
        hex.flags.clear();
        hex.width = -1;
        hex.precision = 16;
        std::u16string body = Snprintf(NarrowFormat(hex, "ll", 'X'), static_cast<unsigned long long>(a->as_unsigned()));
        Pad(field, body, out);
        return true;
      }
      default:
        return false;
    }
  }

  std::u16string_view fmt_;
  // Borrowed from the caller and must outlive Run.
  const FormatArg* args_;
  size_t count_;
  size_t next_ = 0;
};

}  // namespace

std::u16string FormatWArgs(std::u16string_view format, const FormatArg* args, size_t count) {
  // A refused format and one that expands to nothing look the same to the caller.
  return Formatter(format, args, count).Run().value_or(std::u16string());
}

}  // namespace sarnovel
