/*
 * Checks the path functions with tables of named rows, whose names SCOPED_TRACE adds to a failure
 * message. One test sends each path through both LastPathComponent and JoinPath, so a row shows
 * that they agree on what separates. The other gives NormalizePathComponents the root and the rest
 * apart.
 */
#include "platform/text/path_text.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

TEST(PathText, FlavoursSeparateJoinAndNameTheirLastComponent) {
  const struct {
    const char* name;
    std::u16string_view path;
    std::u16string_view last;
    std::u16string_view joined;  // path joined with "x"
  } cases[] = {
      {"POSIX", u"/a/b", u"b", u"/a/b/x"},
      {"POSIX root", u"/", u"", u"/x"},
      {"POSIX trailing separator", u"/a/", u"", u"/a/x"},
      {"backslash is a character on POSIX", u"/a\\b", u"a\\b", u"/a\\b/x"},
      {"Windows drive", u"C:\\a\\b", u"b", u"C:\\a\\b\\x"},
      {"Windows forward slash", u"C:/a/b/", u"", u"C:/a/b/x"},
      {"relative", u"a", u"a", u"a\\x"},
      {"empty", u"", u"", u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LastPathComponent(c.path), c.last);
    EXPECT_EQ(JoinPath(c.path, u"x"), c.joined);
  }
  // The byte 0xFF is not valid UTF-8 and has to come through unchanged.
  EXPECT_EQ(JoinPath(std::string_view("/a"), "b\xFF"), "/a/b\xFF");
  EXPECT_EQ(JoinPath(std::string_view("/"), "b"), "/b");
}

// In the "Windows" row a and b are collected, ".." takes b off, "." and the empty part between the
// doubled backslashes are skipped, and c and d follow.
TEST(PathText, NormalizingResolvesDotsAndRepeatedSeparators) {
  const struct {
    const char* name;
    std::u16string root;
    std::u16string_view rest;
    bool posix;
    std::u16string_view normal;
  } cases[] = {
      {"POSIX", u"/", u"a//b/./c/../d", true, u"/a/b/d"},
      {"POSIX trailing separator kept", u"/", u"a/b/", true, u"/a/b/"},
      {"POSIX above the root", u"/", u"../../a/..", true, u"/"},
      {"backslash is a character on POSIX", u"/", u"a\\..\\b", true, u"/a\\..\\b"},
      {"Windows", u"C:\\", u"a/b\\..\\.\\c\\\\d", false, u"C:\\a\\c\\d"},
      {"Windows above the root", u"C:\\", u"..\\..", false, u"C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizePathComponents(c.root, c.rest, c.posix), c.normal);
  }
}

}  // namespace
}  // namespace sarnovel::platform
