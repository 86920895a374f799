/*
 * Checks the UTF conversions on valid text, on each kind of malformed sequence and on lone
 * surrogates. The table is run in both directions, so each row fixes the decoder and its inverse
 * together, and the display functions are tested apart because they do not restore bad bytes.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::u16string wide;
};

TEST(Utf, LosslessTable) {
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"chinese", "\xE4\xB8\xAD", u"\u4E2D"},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"ascii before a pair", "ab\xF0\x9F\x98\x80", u"ab\U0001F600"},
      {"lone 0xFF",
       "a\xFF"
       "b",
       u"a\xDCFF"
       "b"},
      {"truncated sequence", "\xE4\xB8", u"\xDCE4\xDCB8"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
  };
  // Converting into one string case after case leaves nothing of the text it held before.
  std::u16string into = u"a longer text held \xDCFF before";
  // The order of the rows matters for `into`: it passes from one row to the next, through both the
  // ASCII path and the decoding one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16Lossless(c.bytes), c.wide);
    EXPECT_EQ(Utf16ToUtf8Lossless(c.wide), c.bytes);
    Utf8ToUtf16Lossless(c.bytes, &into);
    EXPECT_EQ(into, c.wide);
  }
}

// In rising order no lead byte is followed by a continuation byte, so each byte from 0x80 up is
// escaped on its own.
TEST(Utf, EveryByteRoundTrips) {
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(all)), all);
}

TEST(Utf, DisplayFormReplacesEachInvalidByte) {
  EXPECT_EQ(Utf8DisplayForm("a\xFF\xFE"
                            "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8DisplayForm("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
  EXPECT_TRUE(IsValidUtf8("\xE4\xB8\xAD"));
  EXPECT_FALSE(IsValidUtf8("\xFF"));
  // The escape for byte 0xFF is not turned back into that byte here, as the result must be valid
  // UTF-8.
  EXPECT_EQ(Utf16ToUtf8Display(u"x\xDCFFy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf16ToUtf8Display(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace sarnovel::platform
