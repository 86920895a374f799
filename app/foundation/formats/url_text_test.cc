#include "app/foundation/formats/url_text.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(UrlTextTest, Encode) {
  const Case plain[] = {
      {" +&/", "%20%2B%26%2F"},     {"aZ09*-._", "aZ09*-._"},      {"%41", "%2541"},
      {":=?~#", "%3A%3D%3F%7E%23"}, {"\xE4\xB8\xAD", "%E4%B8%AD"}, {std::string("a\0b", 3), "a%00b"},
  };
  for (const Case& c : plain) EXPECT_EQ(UrlEncode(c.in, false), c.out) << c.in;
  const Case keep[] = {
      {" +&/", "%20%2B&/"},
      {"a=1&b=2?c:d", "a=1&b=2?c:d"},
      {"%41%e4%Zz", "%41%e4%25Zz"},  // valid escapes of either case stay; a bare '%' does not
      {"%4", "%254"},
      {"%", "%25"},
      {"100%", "100%25"},
  };
  for (const Case& c : keep) EXPECT_EQ(UrlEncode(c.in, true), c.out) << c.in;
}

TEST(UrlTextTest, Decode) {
  const Case cases[] = {
      {"%2B+%20", "   "},
      {"%25", "%"},
      {"%2F%41%3d", "%2F%41%3d"},  // delimiters, letters and digits keep their escapes
      {"%E4%B8%AD", "\xE4\xB8\xAD"},
      {"%7E%23%22", "~#\""},
      {"%zz%4", "%zz%4"},
      {"%00", std::string("\0", 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

// The ANSI code page is CP936 by default.
TEST(UrlTextTest, NormalizeAndRepair) {
  const Case normalize[] = {
      {"%D6%D0", "%E4%B8%AD"},  // 中 in CP936 becomes its UTF-8 bytes
      {"%e4%b8%ad", "%E4%B8%AD"},
      {"a+b%2Bc", "a%20b%20c"},
      {"http://h/p?a=%41&b=x y", "http://h/p?a=%41&b=x%20y"},
      {"", ""},
  };
  for (const Case& c : normalize) EXPECT_EQ(NormalizeUrlEncoding(c.in), c.out) << c.in;
  EXPECT_EQ(UrlDecodeToUtf8("%D6%D0x"),
            "\xE4\xB8\xAD"
            "x");
  EXPECT_EQ(UrlDecodeToUtf8("%E4%B8%AD"), "\xE4\xB8\xAD");
}

TEST(UrlTextTest, QueryStrings) {
  std::map<std::string, std::string> m;
  EXPECT_EQ(BuildQueryString(m, true), "");
  EXPECT_EQ(BuildUrlWithQuery("http://h/p", m, true), "http://h/p?");
  m["z"] = "1";
  m["a b"] = "x&y=中";
  m["m"] = "";
  EXPECT_EQ(BuildQueryString(m, false), "a b=x&y=中&m=&z=1");
  EXPECT_EQ(BuildQueryString(m, true), "a%20b=x%26y%3D%E4%B8%AD&m=&z=1");
  EXPECT_EQ(BuildUrlWithQuery("http://h/p", m, true), "http://h/p?a%20b=x%26y%3D%E4%B8%AD&m=&z=1");
}

}  // namespace
}  // namespace sarnovel
