// Printf-style formatting of wide text with the Windows meaning of a wide format: "%s" and "%c"
// take wide (UTF-16) text, "%S", "%hs", "%C" and "%hc" take narrow ANSI text, "%ls"/"%ws" are
// wide again; "l" keeps integers at 32 bits, "ll", "I64" and "j" make them 64-bit, "I", "z" and
// "t" pointer-sized; "%p" prints 16 upper-case hex digits. glibc's wide printf is never used.
//
// Arguments are checked against their conversions: a mismatch (text for "%d", a number for
// "%s"), too few arguments, "%n", positional "%1$" parameters or an unknown conversion make
// the whole result empty, like a format the system's formatter rejects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace sarnovel {

class FormatArg {
 public:
  enum class Kind { kNone, kSigned, kUnsigned, kDouble, kWide, kNarrow, kPointer };

  FormatArg() = default;
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kSigned), i_(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kUnsigned), u_(v) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::kDouble), d_(v) {}
  FormatArg(float v) : kind_(Kind::kDouble), d_(v) {}
  FormatArg(long double v) : kind_(Kind::kDouble), d_(static_cast<double>(v)) {}
  FormatArg(const char16_t* s) : kind_(Kind::kWide), wide_(s ? s : u""), null_(s == nullptr) {}
  FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
  FormatArg(const std::u16string& s) : kind_(Kind::kWide), wide_(s) {}
  FormatArg(std::u16string_view s) : kind_(Kind::kWide), wide_(s) {}
  FormatArg(const char* s) : kind_(Kind::kNarrow), narrow_(s ? s : ""), null_(s == nullptr) {}
  FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
  FormatArg(const std::string& s) : kind_(Kind::kNarrow), narrow_(s) {}
  FormatArg(std::string_view s) : kind_(Kind::kNarrow), narrow_(s) {}
  FormatArg(const void* p) : kind_(Kind::kPointer), u_(reinterpret_cast<uintptr_t>(p)) {}
  FormatArg(std::nullptr_t) : kind_(Kind::kPointer), u_(0) {}

  Kind kind() const { return kind_; }
  int64_t as_signed() const { return kind_ == Kind::kSigned ? i_ : static_cast<int64_t>(u_); }
  uint64_t as_unsigned() const { return kind_ == Kind::kSigned ? static_cast<uint64_t>(i_) : u_; }
  double as_double() const { return d_; }
  std::u16string_view wide() const { return wide_; }
  std::string_view narrow() const { return narrow_; }
  bool is_null() const { return null_; }

 private:
  Kind kind_ = Kind::kNone;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::u16string_view wide_;
  std::string_view narrow_;
  bool null_ = false;
};

// The formatter behind FormatW; empty on any rejected format (see above).
std::u16string FormatWArgs(std::u16string_view format, const FormatArg* args, size_t count);

template <typename... Args>
std::u16string FormatW(std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  return FormatWArgs(format, list, sizeof...(Args));
}

}  // namespace sarnovel
