#include "platform/text/codepage.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

struct CodePageCase {
  const char* name;
  uint32_t code_page;
  std::string bytes;
  std::u16string wide;
};

// Pairs that convert exactly both ways.
TEST(CodePage, RoundTripTable) {
  const CodePageCase cases[] = {
      {"empty", kCpAcp, "", u""},
      {"ascii ansi", kCpAcp, "abc", u"abc"},
      {"cp936 zhong", kCpAcp, "\xD6\xD0", u"\u4E2D"},
      {"cp936 mixed", kCpOemcp, "a\xD6\xD0\xCE\xC4z", u"a\u4E2D\u6587z"},
      {"utf8 zhong", kCpUtf8, "\xE4\xB8\xAD", u"\u4E2D"},
      {"utf8 astral", kCpUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"explicit 1251", 1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {"embedded nul", kCpAcp, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string wide;
    ASSERT_TRUE(DecodeCodePage(c.code_page, c.bytes, &wide));
    EXPECT_EQ(wide, c.wide);
    std::string bytes;
    ASSERT_TRUE(EncodeCodePage(c.code_page, c.wide, &bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(CodePage, BadInputIsReplacedNotRejected) {
  std::u16string wide;
  ASSERT_TRUE(DecodeCodePage(kCpAcp,
                             "a\xFF"
                             "b",
                             &wide));
  EXPECT_EQ(wide, u"a\uFFFDb");
  ASSERT_TRUE(DecodeCodePage(kCpAcp, "a\xD6", &wide));  // lead byte cut off at the end
  EXPECT_EQ(wide, u"a\uFFFD");
  ASSERT_TRUE(DecodeCodePage(kCpUtf8, "a\xE4\xB8", &wide));
  EXPECT_EQ(wide.substr(0, 1), u"a");
  EXPECT_NE(wide.find(u'\uFFFD'), std::u16string::npos);

  std::string bytes;
  ASSERT_TRUE(EncodeCodePage(kCpAcp, u"x\U0001F600y\xD800z", &bytes));
  EXPECT_EQ(bytes, "x?y?z");  // a pair becomes one '?', a lone surrogate another
  ASSERT_TRUE(EncodeCodePage(1251, u"\u4E2D", &bytes));
  EXPECT_EQ(bytes, "?");
}

// Long texts are converted piece by piece: a character across a piece's end, a pair cut there
// and a refused byte there come out as they do in a short text.
TEST(CodePage, LongTextsConvertAsShortOnes) {
  struct Case {
    const char* name;
    size_t at;  // where the odd character starts, in units
  };
  for (const Case& c : {Case{"at a piece's end", 32767}, Case{"after it", 32768}, Case{"deep in", 100000}}) {
    SCOPED_TRACE(c.name);
    std::u16string wide(c.at, u'a');
    wide += u"\U0001F600\u4E2D";
    wide += std::u16string(70000, u'b');
    std::string bytes;
    ASSERT_TRUE(EncodeCodePage(kCpAcp, wide, &bytes));
    EXPECT_EQ(bytes, std::string(c.at, 'a') + "?\xD6\xD0" + std::string(70000, 'b'));
    std::u16string back;
    ASSERT_TRUE(DecodeCodePage(kCpAcp, bytes + "\xFF" + "c", &back));
    EXPECT_EQ(back, std::u16string(c.at, u'a') + u"?\u4E2D" + std::u16string(70000, u'b') + u"\uFFFDc");
  }
}

TEST(CodePage, SettingsSwitchTheAnsiPageAndRefuseUnknownNames) {
  EXPECT_EQ(AnsiCodePage(), "CP936");
  EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-PAGE"));
  EXPECT_EQ(AnsiCodePage(), "CP936");
  ASSERT_TRUE(SetAnsiCodePage("CP1251"));
  std::u16string wide;
  ASSERT_TRUE(DecodeCodePage(kCpAcp, "\xCF", &wide));
  EXPECT_EQ(wide, u"\u041F");
  std::string oem;
  ASSERT_TRUE(EncodeCodePage(kCpOemcp, u"\u4E2D", &oem));  // the OEM page stayed CP936
  EXPECT_EQ(oem, "\xD6\xD0");
  ASSERT_TRUE(SetAnsiCodePage("CP936"));
}

TEST(CodePage, UnknownNumberedPageFails) {
  std::u16string wide = u"kept";
  EXPECT_FALSE(DecodeCodePage(99999, "a", &wide));
  EXPECT_EQ(wide, u"kept");
}

}  // namespace
}  // namespace sarnovel::platform
