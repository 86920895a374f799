/*
 * Checks the request helpers: JSON text against fixed strings and Python's reading of them,
 * currency codes against sets of locale variables, and the bounded copy and format functions at
 * their limits. The environment is a fake one, so the locale of the machine does not matter, but
 * python3 must be available to the shell.
 */
#include "app/foundation/formats/request_params.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/python_json_for_test.h"
#include "app/foundation/testing/fake_environment.h"

namespace sarnovel {
namespace {

TEST(RequestParamsTest, JsonText) {
  struct Case {
    RequestParams params;
    std::u16string text;
    std::string python;  // Python's canonical reading
  };
  // The cases cover key order, a repeated key, the empty list, and non-ASCII text with characters
  // that need escapes.
  const Case cases[] = {
      {{{u"theme", u"dark"}, {u"dev", u"soui"}},
       uR"({"dev":"soui","theme":"dark"})",
       R"({"dev": "soui", "theme": "dark"})"},
      {{{u"a", u"1"}, {u"a", u"2"}}, uR"({"a":"2"})", R"({"a": "2"})"},
      {{}, u"null", "null"},
      {{{u"语言", u"中文\t\"x\""}}, u"{\"语言\":\"中文\\t\\\"x\\\"\"}", R"({"\u8bed\u8a00": "\u4e2d\u6587\t\"x\""})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonParamsToText(c.params), c.text);
    // The exact text is compared above; this second check shows that an independent parser accepts
    // it and reads the same members.
    EXPECT_EQ(testing::PythonJsonCanonical(WideToUtf8(JsonParamsToText(c.params))), c.python);
  }
}

// The locale variables of one case.
void SetLocale(testing::FakeEnvironment& env, const char* lc_all, const char* lc_monetary, const char* lang) {
  // A null pointer means the variable is not set at all, while "" sets it to an empty text.
  const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  env.Set("LC_ALL", value(lc_all));
  env.Set("LC_MONETARY", value(lc_monetary));
  env.Set("LANG", value(lang));
}

TEST(RegionTest, CurrencyFromTheLocaleVariables) {
  struct Case {
    const char* lc_all;
    const char* lc_monetary;
    const char* lang;
    std::u16string code;
  };
  // LC_ALL wins over LANG, an encoding or @ suffix is dropped, and a language without a region
  // gives no code.
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", u"CNY"},
      {"de_DE.UTF-8", nullptr, "zh_CN.UTF-8", u"EUR"},
      {"", "ja_JP", "zh_CN", u"JPY"},
      {nullptr, nullptr, "en_US@x", u"USD"},
      {nullptr, nullptr, nullptr, u""},
      {nullptr, nullptr, "C.UTF-8", u""},
      {nullptr, nullptr, "en", u""},
  };
  for (const Case& c : cases) {
    testing::FakeEnvironment env;
    SetLocale(env, c.lc_all, c.lc_monetary, c.lang);
    // Each case needs a new object, because a code once found would be carried into the next case.
    RegionCurrency region(env);
    EXPECT_EQ(region.Code(), c.code) << (c.lang ? c.lang : "-");
  }
}

TEST(RegionTest, AppendRegionParams) {
  testing::FakeEnvironment env;
  SetLocale(env, nullptr, nullptr, "zh_CN.UTF-8");
  RegionCurrency region(env);
  RequestParams params{{u"theme", u"dark"}};
  AppendRegionParams(u"", params, region);
  // An empty language adds neither pair, not even the currency.
  EXPECT_EQ(params.size(), 1u);
  AppendRegionParams(u"en", params, region);
  EXPECT_EQ(params, (RequestParams{{u"theme", u"dark"}, {u"from_where", u"CNY"}, {u"show_lang", u"en"}}));
  // The code is kept once found.
  env.Set("LANG", "de_DE.UTF-8");
  // The object still refers to the changed environment, yet answers from the code it found
  // earlier.
  EXPECT_EQ(region.Code(), u"CNY");

  env.Set("LANG", std::nullopt);
  RegionCurrency none_set(env);
  RequestParams none;
  AppendRegionParams(u"zh-CN", none, none_set);
  // Without a region the pair is still appended, with an empty value.
  EXPECT_EQ(none, (RequestParams{{u"from_where", u""}, {u"show_lang", u"zh-CN"}}));
}

TEST(BoundedTextTest, CopyAndFormat) {
  char16_t buf[260];
  const std::u16string long_text(300, u'x');
  CopyToMaxPathBuffer(buf, long_text.c_str());
  // 300 units are cut to 259, which with the terminator fills the 260.
  EXPECT_EQ(std::u16string(buf), std::u16string(259, u'x'));
  CopyToMaxPathBuffer(buf, u"short");
  EXPECT_EQ(std::u16string(buf), u"short");

  // A canary after the 32 bytes shows nothing is written past them.
  struct {
    char text[32];
    char canary[8];
  } b;
  // Both arrays get the same byte, so any write past text would show as a changed canary.
  std::memset(&b, 0x5A, sizeof b);
  // 19 digits and the sign make 20 characters.
  EXPECT_EQ(FormatToBuffer32(b.text, "%lld", static_cast<long long>(INT64_MIN)), 20);
  EXPECT_STREQ(b.text, "-9223372036854775808");
  // 31 characters and the terminator fill the buffer exactly; one more character, as in the next
  // check, is refused.
  EXPECT_EQ(FormatToBuffer32(b.text, "%s", std::string(31, 'y').c_str()), 31);
  EXPECT_EQ(FormatToBuffer32(b.text, "%s", std::string(32, 'y').c_str()), -1);
  EXPECT_EQ(FormatToBuffer32(b.text, "%s%s", std::string(100, 'z').c_str(), "w"), -1);
  // The refused format still leaves a terminated prefix of 31 characters.
  EXPECT_EQ(std::strlen(b.text), 31u);
  EXPECT_EQ(std::string(b.canary, 8), std::string(8, 0x5A));

  const int64_t now = CurrentTimeSeconds();
  // The two clock readings may fall on either side of a second's change.
  EXPECT_LE(std::llabs(now - static_cast<int64_t>(std::time(nullptr))), 1);
}

}  // namespace
}  // namespace sarnovel
