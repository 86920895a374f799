/*
 * Pins the conversions to fixed byte strings instead of only round-tripping them. One table runs
 * its rows through conversions in both directions; further tests cover NULs, replacement
 * characters, the IsUtf8 rules and exception messages. The cases with non-ASCII ANSI or OEM bytes
 * expect both process code pages to be 936.
 */
#include "app/foundation/base/text_convert.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sarnovel {
namespace {

TEST(TextConvert, FixedByteVectors) {
  struct Row {
    const char* name;
    std::u16string wide;
    std::string utf8;
    std::string cp936;
  };
  const Row rows[] = {
      {"zhong", u"\u4E2D", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"wen jian", u"\u6587\u4EF6", "\xE6\x96\x87\xE4\xBB\xB6", "\xCE\xC4\xBC\xFE"},
      {"ascii", u"abc", "abc", "abc"},
      {"empty", u"", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(WideToUtf8(r.wide), r.utf8);
    EXPECT_EQ(Utf8ZToWide(r.utf8), r.wide);
    EXPECT_EQ(AnsiToWide(r.cp936), r.wide);
    EXPECT_EQ(WideToOem(r.wide), r.cp936);
    EXPECT_EQ(Utf8ToOem(r.utf8), r.cp936);
    EXPECT_EQ(AnsiToUtf8(r.cp936), r.utf8);
    EXPECT_EQ(WideToWide(r.wide), r.wide);
  }
}

TEST(TextConvert, EmbeddedNulHandling) {
  // The explicit length keeps the NUL and the b; built from the literal alone, the string would
  // end after a.
  const std::u16string wide(u"a\0b", 3);
  EXPECT_EQ(WideToUtf8(wide), std::string("a\0b", 3));
  EXPECT_EQ(WideZToUtf8(wide), "a");
  EXPECT_EQ(Utf8ZToWide(std::string("a\0b", 3)), u"a");
  // Starting from old shows that converting an empty text succeeds and overwrites the output.
  std::u16string out = u"old";
  EXPECT_TRUE(TryAnsiToWide("", out));
  EXPECT_EQ(out, u"");
  std::string narrow = "old";
  EXPECT_TRUE(TryWideToOem(u"", narrow));
  EXPECT_EQ(narrow, "");
}

TEST(TextConvert, InvalidInputIsReplaced) {
  // The literal is split because a hex escape takes every hex digit that follows, so the b would
  // join \xFF.
  EXPECT_EQ(Utf8ZToWide("a\xFF"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  // The character takes two UTF-16 units, a surrogate pair, yet gives one question mark.
  EXPECT_EQ(WideToOem(u"\U0001F600"), "?");
}

TEST(TextConvert, IsUtf8Table) {
  struct Row {
    const char* name;
    std::string bytes;
    bool want;
  };
  const Row rows[] = {
      {"empty", "", false},
      {"ascii only", "abc", false},
      {"zhong", "\xE4\xB8\xAD", true},
      {"cut sequence", "\xE4\xB8", false},
      {"cp936 pair", "\xD6\xD0", false},
      {"lone continuation", "\x80", false},
      {"five-byte lead", "\xF8\x80\x80\x80\x80", true},
      {"0xFE counts four", "\xFE\x80\x80\x80\x80", true},
      {"ascii then zhong", "x\xE4\xB8\xAD", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(IsUtf8(r.bytes), r.want);
  }
}

TEST(TextConvert, ExceptionTexts) {
  const std::runtime_error ansi("\xD6\xD0");
  const std::runtime_error utf8("\xE4\xB8\xAD");
  EXPECT_EQ(ExceptionTextToWide(ansi), u"\u4E2D");
  EXPECT_EQ(ExceptionTextUtf8ToWide(utf8), u"\u4E2D");
}

}  // namespace
}  // namespace sarnovel
