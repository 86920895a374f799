#include <gtest/gtest.h>

#include "kit/web/page.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

TEST(TextTest, InvalidUtf8DecodesToReplacementCharactersAsHtmlDoes) {
  const struct {
    const char* bytes;
    std::u32string want;
  } cases[] = {
      {"a\xC0\xAF"
       "b",
       U"a\uFFFD\uFFFDb"},                      // overlong '/': never a slash
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80", U"\uFFFD\uFFFD"},
      {"\xE2\x82", U"\uFFFD"},  // cut at the end: one for the part
      {"\xE2\x82"
       "A",
       U"\uFFFDA"},  // cut before a character, which stays
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\x80\xBF", U"\uFFFD\uFFFD"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\uFFFF\U0010FFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.want) << c.bytes;
}

TEST(TextTest, PageTextAndAttributesDecodeTheSameWay) {
  PageDoc doc = ParsePage("<p>x\xC0\xAFy</p><a href='/a\xC0\xAF.html'>l</a>");
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(doc.blocks[0].runs[0].text, u"x\uFFFD\uFFFDy");
  ASSERT_EQ(doc.actions.size(), 1u);
  EXPECT_EQ(doc.actions[0].href, "/a\xEF\xBF\xBD\xEF\xBF\xBD.html");
}

}  // namespace
}  // namespace kit_web
