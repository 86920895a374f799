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

}  // namespace
}  // namespace sarnovel::platform
