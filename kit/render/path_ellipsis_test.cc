#include "kit/render/path_ellipsis.h"

#include <gtest/gtest.h>

namespace SOUI {
namespace {

// One unit per code point, so widths in the table read as character counts.
int CodePoints(std::u16string_view s) {
  int n = 0;
  for (char16_t c : s) n += (c < 0xDC00 || c > 0xDFFF);
  return n;
}

TEST(PathEllipsis, KeepsTheNameWholeAndCutsFolders) {
  struct Case {
    const char16_t* path;
    int width;
    const char16_t* shown;
  } cases[] = {
      {u"/home/u/a.jpg", 13, u"/home/u/a.jpg"},  // fits
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 30, u"/home/\u2026/2019/trip/IMG_0001.jpg"},
      // A folder nearer the name goes before the head.
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 29, u"\u2026/2019/trip/IMG_0001.jpg"},
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 21, u"\u2026/trip/IMG_0001.jpg"},
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 14, u"\u2026/IMG_0001.jpg"},           // only the name left
      {u"/home/u/a_very_long_file_name.txt", 10, u"\u2026/a_very_long_file_name.txt"},  // end cut by the caller
      {u"no_separator_at_all", 5, u"no_separator_at_all"},
      {u"C:\\Users\\u\\Pictures\\a.png", 21, u"C:\\\u2026\\u\\Pictures\\a.png"},
      {u"C:\\Users\\u\\Pictures\\a.png", 16, u"\u2026\\Pictures\\a.png"},
      {u"/home/u/a\\b\\c.txt", 12, u"\u2026/a\\b\\c.txt"},  // '\' is a name character here
      {u"/\u5199\u771F/\u65C5\u884C/\u5927\u962A/\u5199\u771F.jpg", 12, u"\u2026/\u5927\u962A/\u5199\u771F.jpg"},
      // Only the first folder gives way: no head in front of its own place.
      {u"/\u5199\u771F/\u65C5\u884C/\u5927\u962A/\u5199\u771F.jpg", 15,
       u"\u2026/\u65C5\u884C/\u5927\u962A/\u5199\u771F.jpg"},
      {u"/d/\U0001F600\U0001F600/x/\U0001F600.png", 11, u"\u2026/x/\U0001F600.png"},
  };
  for (const Case& c : cases) {
    const std::u16string got = PathEllipsis(c.path, c.width, CodePoints);
    EXPECT_EQ(got, std::u16string(c.shown)) << "width " << c.width;
    if (got != c.path && CodePoints(got) > c.width) {
      EXPECT_EQ(got.substr(0, 1), u"\u2026") << "only the bare name may stay too wide";
    }
  }
}

// Copies of one file whose folders part deep down: cut to the same width they still read apart,
// which a cut keeping only the common head ("/home/u/…/IMG_0001 (copy).jpg" for both) did not.
TEST(PathEllipsis, CopiesThatDifferDeepInTheirFoldersReadApart) {
  const std::u16string a = PathEllipsis(u"/home/u/backup/photos/2019/IMG_0001 (copy).jpg", 34, CodePoints);
  const std::u16string b = PathEllipsis(u"/home/u/backup/photos/2020/IMG_0001 (copy).jpg", 34, CodePoints);
  EXPECT_EQ(a, u"\u2026/photos/2019/IMG_0001 (copy).jpg");
  EXPECT_EQ(b, u"\u2026/photos/2020/IMG_0001 (copy).jpg");
}

}  // namespace
}  // namespace SOUI
