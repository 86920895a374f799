/*
 * Checks the matching calls of CRegEx on wide and byte text: the rows they return, the use of
 * defaults, and the error text left by a pattern that does not compile. Output containers often
 * start with stale content to show that a call replaces it.
 */
#include "app/foundation/formats/reg_ex.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

TEST(RegExTest, FetchAllTable) {
  struct Case {
    std::u16string pattern;
    std::u16string subject;
    bool ok;
    Rows rows;
  };
  // The emoji row fails if surrogate pairs are split, and the last row needs a locale in which ü
  // and ß are word characters.
  const Case cases[] = {
      {u"a(b)?c", u"acabc", true, {{u"ac", u""}, {u"abc", u"b"}}},
      {u"x", u"abc", false, {}},
      {u"^a", u"aaa", true, {{u"a"}, {u"a"}, {u"a"}}},  // each search starts a new text
      {u"b*", u"ab", true, {{u""}, {u"b"}, {u""}}},     // empty matches advance
      {u"(.)", u"中😀x", true, {{u"中", u"中"}, {u"😀", u"😀"}, {u"x", u"x"}}},
      {u"\\w+", u"über straße", true, {{u"über"}, {u"straße"}}},
  };
  for (const Case& c : cases) {
    CRegEx<char16_t> re;
    // The stale row must vanish even in the case where nothing matches.
    Rows rows{{u"stale"}};
    EXPECT_EQ(re.fetchAll(rows, c.pattern, c.subject), c.ok) << std::string(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(RegExTest, DefaultsAndBadExpressions) {
  CRegEx<char16_t> re;
  Rows rows;
  EXPECT_FALSE(re.fetchAll(rows, u"", u"abc"));
  // Missing arguments are refused before the library runs, so no error text appears.
  EXPECT_EQ(std::u16string(re.GetErrorText()), u"");
  re.SetDefaultPattern(u"b");
  // A default pattern alone is not enough while the subject is still empty.
  EXPECT_FALSE(re.fetchAll(rows, u"", u""));
  re.SetDefaultSubject(u"abcb");
  EXPECT_TRUE(re.fetchAll(rows, u"", u""));
  EXPECT_EQ(rows.size(), 2u);

  EXPECT_FALSE(re.fetchAll(rows, u"(ab", u"ab"));
  const std::u16string error = re.GetErrorText();
  EXPECT_EQ(error.rfind(u"fetch boost::bad_expression ", 0), 0u) << std::string(error.begin(), error.end());
  // Something must follow the prefix: the library's own description.
  EXPECT_GT(error.size(), std::u16string(u"fetch boost::bad_expression ").size());

  CRegEx<char> narrow;
  std::vector<std::string> groups;
  EXPECT_FALSE(narrow.fetch(groups, "[z-a]", "x"));
  EXPECT_EQ(std::u16string(narrow.GetErrorText()).rfind(u"fetch boost::bad_expression ", 0), 0u);
}

TEST(RegExTest, NarrowFetch) {
  CRegEx<char> re;
  std::vector<std::string> groups{"stale"};
  EXPECT_TRUE(re.fetch(groups, "v(\\d+)\\.(\\d+)", "app v12.3 and v4.5"));
  EXPECT_EQ(groups, (std::vector<std::string>{"v12.3", "12", "3"}));
  EXPECT_FALSE(re.fetch(groups, "q", "abc"));
  EXPECT_TRUE(groups.empty());
  // The explicit length 5 keeps the NUL and the tail inside the string; a plain literal would
  // already end at "a".
  EXPECT_TRUE(re.fetch(groups, std::string("a\0zzz", 5), "ba"));  // the pattern ends at its NUL
  EXPECT_EQ(re.fetchFirstGroup("id=(\\w+)", "x id=abc y"), "abc");
  // The pattern matches but has no group, so the answer is empty.
  EXPECT_EQ(re.fetchFirstGroup("id=\\w+", "x id=abc y"), "");
  EXPECT_EQ(re.fetchFirstGroup("(z)", "abc"), "");
  EXPECT_EQ(re.fetchFirstGroup("", "abc"), "");
}

}  // namespace
}  // namespace sarnovel
