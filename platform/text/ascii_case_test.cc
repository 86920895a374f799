#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

// Only 'A'..'Z' and 'a'..'z' change: letters beyond ASCII and the neighbours of the ASCII
// letters ('@', '[', '`', '{') stay as they are.
TEST(AsciiCase, FoldsAsciiLettersOnly) {
  EXPECT_EQ(AsciiLowered<char16_t>(u"AZaz@[`{\u00C4\u00E4\u0130"), u"azaz@[`{\u00C4\u00E4\u0130");
  EXPECT_EQ(AsciiUppered<char16_t>(u"AZaz@[`{\u00C4\u00E4\u0131"), u"AZAZ@[`{\u00C4\u00E4\u0131");
  EXPECT_EQ(AsciiLowered<char>("PAGEFILE.SYS\xC3\x84"), "pagefile.sys\xC3\x84");
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"PageFile.SYS", u"pagefile.sys"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"\u00C4", u"\u00E4"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"@", u"`"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("ab"), std::string_view("abc")));
}

TEST(AsciiCaseTest, PrefixFoldsOnlyTheText) {
  struct Case {
    std::u16string_view text, prefix;
    bool starts;
  };
  for (const Case& c : {Case{u"HTTPS://x", u"https://", true}, Case{u"hTtP://", u"http://", true},
                        Case{u"http:/", u"http://", false}, Case{u"", u"", true}, Case{u"ftp://", u"http://", false},
                        // Only A-Z fold: the Latin-1 capital stays apart from its small letter.
                        Case{u"\u00C9t\u00E9", u"\u00E9t", false}, Case{u"[x", u"{x", false}}) {
    EXPECT_EQ(StartsWithAsciiFolded(c.text, c.prefix), c.starts);
  }
}

TEST(AsciiCaseTest, EqualityFoldsBothSides) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"Db.7Z", u"dB.7z"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"db.7z", u"db.7z "));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"@", u"`"));  // neighbours of A and a are not letters
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"\u00C9", u"\u00E9"));
}

}  // namespace
}  // namespace sarnovel::platform
