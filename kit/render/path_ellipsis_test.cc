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
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 29, u"/home/u/photos/\u2026/IMG_0001.jpg"},
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 21, u"/home/\u2026/IMG_0001.jpg"},
      {u"/home/u/photos/2019/trip/IMG_0001.jpg", 14, u"\u2026/IMG_0001.jpg"},           // only the name left
      {u"/home/u/a_very_long_file_name.txt", 10, u"\u2026/a_very_long_file_name.txt"},  // end cut by the caller
      {u"no_separator_at_all", 5, u"no_separator_at_all"},
      {u"C:\\Users\\u\\Pictures\\a.png", 16, u"C:\\Users\\\u2026\\a.png"},
      {u"/home/u/a\\b\\c.txt", 12, u"/\u2026/a\\b\\c.txt"},  // '\' is a name character here
      {u"/\u5199\u771F/\u65C5\u884C/\u5927\u962A/\u5199\u771F.jpg", 12, u"/\u5199\u771F/\u2026/\u5199\u771F.jpg"},
      {u"/d/\U0001F600\U0001F600/x/\U0001F600.png", 11, u"/d/\u2026/\U0001F600.png"},
  };
  for (const Case& c : cases) {
    const std::u16string got = PathEllipsis(c.path, c.width, CodePoints);
    EXPECT_EQ(got, std::u16string(c.shown)) << "width " << c.width;
    if (got != c.path && CodePoints(got) > c.width) {
      EXPECT_EQ(got.substr(0, 1), u"\u2026") << "only the bare name may stay too wide";
    }
  }
}

}  // namespace
}  // namespace SOUI
