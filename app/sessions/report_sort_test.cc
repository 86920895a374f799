/*
 * Checks the locale resolver, the name comparison and the sort keys against real ICU data, with
 * the environment replaced by a fake so the machine's own language settings play no part. The
 * first tests cover explicit codes, refused codes and the empty code that reads the variables. The
 * later ones fix the order of chosen names, hold the sort keys to the direct comparison, and use
 * the shared collators from several threads.
 */
#include "app/sessions/report_sort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::sessions {
namespace {

using testing::U8;

class ReportSortTest : public ::testing::Test {
 protected:
  // The user's setting as the environment gives it.
  const sarnovel::Environment& Env(const std::map<std::string, std::string>& variables) {
    // Each call replaces the previous environment, so a reference from an earlier Env call must
    // not be used after the next one.
    env_ = std::make_unique<sarnovel::testing::FakeEnvironment>();
    for (const auto& [name, value] : variables) env_->Set(name, value);
    return *env_;
  }
  std::unique_ptr<sarnovel::testing::FakeEnvironment> env_;
};

// Covers the two short codes in mixed case, and full tags whose letter case is corrected ("en-us"
// to "en-US") while a script part, as in "zh-Hans-CN", is kept.
TEST_F(ReportSortTest, ResolvesCodesToCanonicalTags) {
  const std::pair<std::u16string, const char16_t*> cases[] = {
      {u"CN", u"zh-CN"}, {u"cn", u"zh-CN"},    {u"Cn", u"zh-CN"},    {u"tw", u"zh-TW"}, {u"TW", u"zh-TW"},
      {u"EN", u"en"},    {u"en-us", u"en-US"}, {u"de-DE", u"de-DE"}, {u"ja", u"ja"},    {u"zh-Hans-CN", u"zh-Hans-CN"},
  };
  for (const auto& [code, tag] : cases) {
    SCOPED_TRACE(U8(code));
    EXPECT_EQ(ResolveReportSortLocale(code, Env({})), tag);
  }
}

TEST_F(ReportSortTest, RefusesUnknownAndMalformedCodes) {
  // The last two entries give explicit lengths so that their NULs stay in the string. Cut at the
  // NUL they would read "en" and "zh-CN", both valid, so they show that the whole code is
  // examined.
  const std::u16string cases[] = {
      u"xx-QQ",
      u"qq",
      u"en-ZZ",
      u"not a tag",
      u"en_US!",
      u"中文",
      std::u16string(u"en\0US", 5),
      std::u16string(u"zh-CN\0", 6),
  };
  for (const auto& code : cases) {
    SCOPED_TRACE(U8(code));
    try {
      ResolveReportSortLocale(code, Env({}));
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid report sorting language");
    }
  }
}

TEST_F(ReportSortTest, EmptyCodeReadsTheUserSetting) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char16_t* tag;
  };
  // Each row sets only the variables it names. Where two are set they hold different locales, so
  // the expected tag shows which one was used.
  const Case cases[] = {
      {"nothing set", {}, u"en-US"},
      {"C", {{"LANG", "C"}}, u"en-US"},
      {"POSIX with codeset", {{"LC_ALL", "POSIX"}}, u"en-US"},
      {"LANG with codeset", {{"LANG", "zh_CN.UTF-8"}}, u"zh-CN"},
      {"LC_COLLATE before LANG", {{"LANG", "en_US.UTF-8"}, {"LC_COLLATE", "de_DE.UTF-8"}}, u"de-DE"},
      {"LC_ALL first", {{"LC_ALL", "ja_JP.eucJP"}, {"LC_COLLATE", "de_DE"}}, u"ja-JP"},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "fr_FR"}}, u"fr-FR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveReportSortLocale(u"", Env(c.env)), c.tag);
  }
  try {
    ResolveReportSortLocale(u"", Env({{"LANG", "xx_QQ.UTF-8"}}));
    ADD_FAILURE() << "accepted";
  } catch (const std::system_error& e) {
    // The what() of a system_error also carries the system's own message, so the text is searched
    // for and not compared whole.
    EXPECT_NE(std::string(e.what()).find("Report regional setting unavailable"), std::string::npos) << e.what();
    EXPECT_EQ(e.code().category(), std::system_category());
    // The value behind platform::kErrorInvalidParameter, which the resolver throws for a setting
    // it can't use.
    EXPECT_EQ(e.code().value(), 87);
  }
}

TEST_F(ReportSortTest, ComparesInTheLocalesOrderWithCase) {
  // Pinyin order puts 阿 (a) before 中 (zhong); code points say the opposite.
  EXPECT_LT(u'中', u'阿');
  EXPECT_EQ(CompareReportNames(u"zh-CN", u"阿", u"中"), -1);
  EXPECT_EQ(CompareReportNames(u"zh-CN", u"中", u"阿"), 1);
  EXPECT_EQ(CompareReportNames(u"zh-CN", u"中", u"中"), 0);
  // Only inequality is required here, because which case sorts first is left to ICU's locale data.
  EXPECT_NE(CompareReportNames(u"zh-CN", u"a", u"A"), 0);
  EXPECT_NE(CompareReportNames(u"en", u"a", u"A"), 0);
  // Whichever case comes first, it must do so for every letter pair compared here.
  EXPECT_EQ(CompareReportNames(u"en", u"b", u"B"), CompareReportNames(u"en", u"a", u"A"));
  EXPECT_EQ(CompareReportNames(u"en", u"apple", u"Banana"), -1);  // not code-point order
  // Text after an embedded NUL takes part.
  EXPECT_NE(CompareReportNames(u"en", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3)), 0);
}

// Compares each of the 18 names with every one, itself included, in three locales: 18 x 18 x 3 =
// 972 pairs. The names mix Han, accented letters, digits, a space, an empty text and embedded
// NULs.
TEST_F(ReportSortTest, SortKeysAgreeWithComparisons) {
  const std::u16string names[] = {u"阿",
                                  u"中",
                                  u"中文",
                                  u"a",
                                  u"A",
                                  u"b",
                                  u"ä",
                                  u"ab",
                                  u"Ab",
                                  u"",
                                  u"a b",
                                  u"1",
                                  u"10",
                                  u"2",
                                  std::u16string(u"a\0b", 3),
                                  std::u16string(u"a\0c", 3),
                                  u"é",
                                  u"e"};
  for (const char16_t* locale : {u"zh-CN", u"en", u"de"}) {
    const ReportNameKeys keys(locale);
    for (const auto& a : names) {
      for (const auto& b : names) {
        SCOPED_TRACE(U8(a) + " vs " + U8(b));
        const std::string ka = keys.Key(a), kb = keys.Key(b);
        // std::string compares its chars as unsigned bytes, which sort keys need because their
        // bytes can exceed 0x7F.
        const int by_key = ka < kb ? -1 : kb < ka ? 1 : 0;
        EXPECT_EQ(by_key, CompareReportNames(locale, a, b));
      }
    }
  }
}

// Four threads make 200 rounds each. Thread t starts at locale t, so the first rounds ask for
// different collators, and later rounds share them.
TEST_F(ReportSortTest, CollatorsServeSeveralThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  const char16_t* locales[] = {u"zh-CN", u"en", u"ja", u"de"};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const char16_t* locale = locales[(i + t) % 4];
        // Pinyin order in Chinese; elsewhere the Han order differs, case order never does.
        const int32_t han = CompareReportNames(locale, u"阿", u"中");
        // Comparing pointers is enough, since `locale` was taken from this same array. Failures
        // are counted in an atomic and asserted once, after the joins.
        if ((locale == locales[0] && han != -1) || CompareReportNames(locale, u"a", u"b") != -1) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace sarnovel::sessions
