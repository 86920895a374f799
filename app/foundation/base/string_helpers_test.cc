/*
 * Checks the text helpers mostly through named rows, so that a failure shows which rule broke.
 * Many rows fix behaviour that is easy to "tidy up" by mistake, such as the order of the trim
 * passes or the skip after a separator. The narrow checks rely on the code pages that the
 * conversions use, so they cover that setting as well as the trimming.
 */
#include "app/foundation/base/string_helpers.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

using Pieces = std::vector<std::u16string>;

TEST(StringHelpers, TrimTable) {
  struct Row {
    const char* name;
    std::u16string in, want;
  };
  // In the second row the blank pass sees a tab and a LF at the edges and removes nothing; the tab
  // pass then bares the blank, and the LF pass bares the CR, both too late to be trimmed.
  const Row rows[] = {
      {"blank a tab blank", u" a\t ", u"a"}, {"passes run in order", u"\t a\r\n", u" a\r"},
      {"blank lf blank x", u" \n x", u" x"}, {"empty", u"", u""},
      {"only blanks", u"   ", u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(TrimWhitespace(r.in), r.want);
  }
  EXPECT_EQ(TrimChars(u"xxaxx", u""), u"xxaxx");
  EXPECT_EQ(TrimChars(u"xyaxy", u"xy"), u"a");
  EXPECT_EQ(TrimChars(u"xyxy", u"xy"), u"");
  // The text is read as ANSI and written as OEM, so getting the same two bytes back needs both
  // code pages to agree on that character.
  EXPECT_EQ(TrimWhitespaceA(" \xD6\xD0\t"), "\xD6\xD0");
  EXPECT_EQ(TrimCharsA("--\xD6\xD0--", "-"), "\xD6\xD0");
}

TEST(StringHelpers, SplitTrimmedTable) {
  struct Row {
    const char* name;
    std::u16string text, sep;
    Pieces want;
  };
  const Row rows[] = {
      {"backslash", u" a \\ b ", u"\\", {u"a", u"b"}},
      {"empty piece, none after last", u"a,,b,", u",", {u"a", u"", u"b"}},
      {"leading separator", u",a", u",", {u"", u"a"}},
      {"empty text", u"", u",", {}},
      {"two-char separator", u"a;;b", u";;", {u"a", u"b"}},
      {"single char of two-char separator", u"a;b", u";;", {u"a"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The piece already present shows that SplitTrimmed appends and does not clear the vector
    // first.
    Pieces out{u"kept"};
    SplitTrimmed(r.text, r.sep, out);
    Pieces want{u"kept"};
    want.insert(want.end(), r.want.begin(), r.want.end());
    EXPECT_EQ(out, want);
  }
}

TEST(StringHelpers, Replacements) {
  EXPECT_EQ(ReplaceFirst(u"a-b-c", u"-", u"+"), u"a+b-c");
  EXPECT_EQ(ReplaceFirst(u"abc", u"x", u"+"), u"abc");
  EXPECT_EQ(ReplaceFirst(u"abc", u"", u"+"), u"abc");
  // The replacement contains the pattern, so this would not end if the search went back over
  // inserted text.
  std::u16string s = u"aaa";
  ReplaceAll(s, u"a", u"aa");
  EXPECT_EQ(s, u"aaaaaa");
  s = u"aXbXc";
  ReplaceAll(s, u"X", u"");
  EXPECT_EQ(s, u"abc");
  s = u"aaab";
  EXPECT_TRUE(ReplaceAllRescan(s, u"ab", u"b"));  // rescans from the start each time
  EXPECT_EQ(s, u"b");
  s = u"a";
  EXPECT_FALSE(ReplaceAllRescan(s, u"a", u"aa"));  // would never end
  // A refusal must leave the text as it was, not half replaced.
  EXPECT_EQ(s, u"a");
}

TEST(StringHelpers, CaseChunksAndWhitespace) {
  EXPECT_EQ(ChangeCase(u"Abc\u0416\u00C9", 1), u"abc\u0436\u00E9");
  EXPECT_EQ(ChangeCase(u"abc\u0436", 0), u"ABC\u0416");
  // The explicit length of 5 carries the NUL into the text; a plain literal would already stop at
  // it and prove nothing about the cut.
  EXPECT_EQ(ChangeCase(std::u16string(u"ab\0cd", 5), 0), u"AB");
  EXPECT_EQ(ChangeCase(u"\U00010428", 0), u"\U00010400");  // a pair maps as one character
  // A CP936 trail byte that looks like an ASCII letter is left alone.
  EXPECT_EQ(ChangeCaseA("a\x81\x41", 0), "A\x81\x41");
  EXPECT_TRUE(ContainsWhitespace(u"a\tb"));
  EXPECT_FALSE(ContainsWhitespace(u""));
  EXPECT_FALSE(ContainsWhitespace(u"ab"));

  struct Row {
    const char* name;
    std::u16string text;
    size_t n;
    Pieces want;
  };
  // "short" and "empty" both give a single piece equal to the text, while a length of 0 gives none
  // at all.
  const Row rows[] = {
      {"exact", u"abcd", 2, {u"ab", u"cd"}}, {"remainder", u"abcde", 2, {u"ab", u"cd", u"e"}},
      {"short", u"ab", 5, {u"ab"}},          {"empty", u"", 3, {u""}},
      {"zero length", u"abc", 0, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Pieces out;
    SplitIntoChunks(r.text, r.n, out);
    EXPECT_EQ(out, r.want);
  }
}

}  // namespace
}  // namespace sarnovel
