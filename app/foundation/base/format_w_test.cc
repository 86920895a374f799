/*
 * Checks the formatter through FormatW with two tables, one of formats with their expected text
 * and one of formats that must be refused. The results are computed while a table is built; the
 * loops then compare them and name the failing row.
 */
#include "app/foundation/base/format_w.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sarnovel {
namespace {

TEST(FormatW, WindowsMeaningOfConversions) {
  const std::string narrow = "\xD6\xD0";  // ANSI (CP936) text
  // Needs more than 32 bits, so a conversion that cut it would print another number.
  int64_t big = 1234567890123LL;
  struct Row {
    const char* name;
    std::u16string got, want;
  };
  // In the width row "abc" is cut to "ab" and then padded to five units. In the '*' row the
  // arguments 4, 7, 3, 1 are read as width, value, width, value.
  const Row rows[] = {
      {"%s is wide", FormatW(u"[%s]", u"中文"), u"[中文]"},
      {"%S is narrow", FormatW(u"[%S]", narrow), u"[中]"},
      {"%hs is narrow", FormatW(u"[%hs]", "ab"), u"[ab]"},
      {"%ls is wide", FormatW(u"[%ls]", std::u16string(u"x")), u"[x]"},
      {"width and precision", FormatW(u"[%-5.2s|%5s]", u"abc", u"de"), u"[ab   |   de]"},
      {"%c wide char", FormatW(u"%c%C", char16_t{0x4E2D}, 'z'), u"中z"},
      {"%d", FormatW(u"%d %i %+d", -7, 8, 9), u"-7 8 +9"},
      {"%ld stays 32-bit", FormatW(u"%ld", 4294967297LL), u"1"},
      {"%I64i", FormatW(u"%I64i", big), u"1234567890123"},
      {"%lld", FormatW(u"%lld", big), u"1234567890123"},
      {"%u %x %X %o", FormatW(u"%u %x %X %o", 4294967295u, 255, 255, 8), u"4294967295 ff FF 10"},
      {"%#08x", FormatW(u"%#08x", 255), u"0x0000ff"},
      {"%f six decimals", FormatW(u"%f", 1.5), u"1.500000"},
      {"%.2e", FormatW(u"%.2e", 12345.0), u"1.23e+04"},
      {"%*d", FormatW(u"%*d|%-*d", 4, 7, 3, 1), u"   7|1  "},
      {"%%", FormatW(u"100%%"), u"100%"},
      {"null wide", FormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {"%p", FormatW(u"%p", reinterpret_cast<const void*>(uintptr_t{0x12FF7C})), u"000000000012FF7C"},
      {"unicode around", FormatW(u"Привет %d", 5), u"Привет 5"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(FormatW, RejectedFormatsGiveEmptyText) {
  struct Row {
    const char* name;
    std::u16string got;
  };
  // These rows fail at different steps: the huge width, the positional field and the dangling
  // percent during parsing, the others when the argument is taken or its conversion is chosen.
  const Row rows[] = {
      {"too few arguments", FormatW(u"%d %d", 1)},
      {"text for %d", FormatW(u"%d", u"x")},
      {"number for %s", FormatW(u"%s", 5)},
      {"narrow for %s", FormatW(u"%s", "x")},
      {"%n", FormatW(u"%n", 1)},
      {"positional", FormatW(u"%1$d", 1)},
      {"unknown conversion", FormatW(u"%k", 1)},
      {"dangling percent", FormatW(u"abc%")},
      {"huge width", FormatW(u"%99999999d", 1)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Text before the bad field is lost too: "abc%" does not give "abc".
    EXPECT_EQ(r.got, u"");
  }
}

}  // namespace
}  // namespace sarnovel
