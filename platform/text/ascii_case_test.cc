#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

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
  EXPECT_TRUE(EqualsAsciiFolded(u"Db.7Z", u"dB.7z"));
  EXPECT_FALSE(EqualsAsciiFolded(u"db.7z", u"db.7z "));
  EXPECT_FALSE(EqualsAsciiFolded(u"@", u"`"));  // neighbours of A and a are not letters
  EXPECT_FALSE(EqualsAsciiFolded(u"\u00C9", u"\u00E9"));
}

}  // namespace
}  // namespace sarnovel::platform
