/*
 * Checks the typed settings accessors and the text helpers against files in a temporary tree. The
 * fixture opens a fresh file with section App selected, so the tests can store and read at once.
 * Setters are checked by reading the stored text past the typed getters, and getters by storing
 * known text and parsing it in several ways. The plain tests at the end need no file and cover
 * trimming, splitting and number parsing.
 */
#include "app/foundation/base/file_ini.h"

#include <gtest/gtest.h>

#include "platform/sys/private_profile.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

class FileIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tree_.Path("config.ini");
    ini_.SetFile(platform::Utf8ToUtf16Lossless(path_));
    ini_.SetSection(u"App");
  }
  // Reads the stored text without the typed getters; the marker tells a missing key from an empty
  // value.
  std::u16string Raw(const std::u16string& key) {
    return platform::ReadProfileValue(ini_.GetFile(), ini_.GetSection(), key).value_or(u"<missing>");
  }
  TempTree tree_;
  std::string path_;
  CFileIni ini_;
};

TEST_F(FileIniTest, NewFileHoldsOnlyTheBomAndAnExistingOneIsKept) {
  EXPECT_EQ(TempTree::Read(path_), "\xFF\xFE");
  // This file has no byte-order mark, so an added one would show up in the comparison.
  const std::string other = tree_.Write("other.ini", "[S]\nk=v\n");
  CFileIni again;
  again.SetFile(platform::Utf8ToUtf16Lossless(other));
  EXPECT_EQ(TempTree::Read(other), "[S]\nk=v\n");
}

TEST_F(FileIniTest, ChineseAndCyrillicValuesReadBack) {
  // The 600-unit value does not fit the first 520-unit buffer, so GetString has to retry with
  // 1040.
  const std::u16string values[] = {u"简体中文", u"Русский язык", u"混合 mixed Ёё", std::u16string(600, u'长')};
  for (const auto& v : values) {
    SCOPED_TRACE(v.size());
    ASSERT_TRUE(ini_.SetString(u"text", v));
    EXPECT_EQ(ini_.GetString(u"text", u"def"), v);
  }
  EXPECT_EQ(ini_.GetString(u"missing", u"def"), u"def");
  ASSERT_TRUE(ini_.SetLang(u"zh_CN"));
  EXPECT_EQ(Raw(u"lang"), u"zh_CN");
}

TEST_F(FileIniTest, ValueLongerThanTheLargestBufferReadsAsDefault) {
  // This value exactly fills the largest buffer of 532480 beside its terminator, which looks the
  // same as a cut one; one unit less is accepted.
  ASSERT_TRUE(ini_.SetString(u"huge", std::u16string(532479, u'x')));
  EXPECT_EQ(ini_.GetString(u"huge", u"def"), u"def");
  ASSERT_TRUE(ini_.SetString(u"huge", std::u16string(532478, u'x')));
  EXPECT_EQ(ini_.GetString(u"huge", u"def").size(), 532478u);
}

TEST_F(FileIniTest, TypedGettersTable) {
  struct Row {
    const char* name;
    std::u16string stored;
    bool as_bool;
    int as_int_text;
    int as_int;
    double as_double;
  };
  // The hex and overflow rows show where the readers part: GetInt understands "0x10" and wraps
  // 99999999999 modulo 2^32 to 1215752191, while GetIntText stops at the 'x' and saturates.
  const Row rows[] = {
      {"zero", u"0", false, 0, 0, 0.0},
      {"negative", u"-3", false, -3, -3, -3.0},
      {"two", u"2", true, 2, 2, 2.0},
      {"decimal", u"2.5", true, 2, 2, 2.5},
      {"hex", u"0x10", false, 0, 16, 16.0},
      {"text", u"abc", false, 0, 0, 0.0},
      {"overflow", u"99999999999", true, 2147483647, 1215752191, 99999999999.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(ini_.SetString(u"v", r.stored));
    // The default is true, so a false result can only come from the stored text.
    EXPECT_EQ(ini_.GetBool(u"v", true), r.as_bool);
    EXPECT_EQ(ini_.GetIntText(u"v", 77), r.as_int_text);
    EXPECT_EQ(ini_.GetInt(u"v", 77), r.as_int);
    EXPECT_DOUBLE_EQ(ini_.GetDouble(u"v", 9.0), r.as_double);
  }
  EXPECT_TRUE(ini_.GetBool(u"missing", true));
  EXPECT_EQ(ini_.GetIntText(u"missing", 77), 77);
  EXPECT_EQ(ini_.GetInt(u"missing", 77), 77);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(u"missing", 9.5), 9.5);
  EXPECT_FLOAT_EQ(ini_.GetFloat(u"missing", 1.25f), 1.25f);
}

TEST_F(FileIniTest, TypedSettersWriteTheirFormats) {
  struct Row {
    const char* name;
    bool ok;
    std::u16string key, want;
  };
  // The setters run while the table is built, before any check; each row has its own key, so no
  // row overwrites another.
  const Row rows[] = {
      {"int", ini_.SetInt(u"i", -42), u"i", u"-42"},
      {"flag keeps low 8 bits", ini_.SetFlag(u"f", 257), u"f", u"1"},
      {"flag 255", ini_.SetFlag(u"g", -1), u"g", u"255"},
      {"double", ini_.SetDouble(u"d", 1.5), u"d", u"1.500000"},
      {"float", ini_.SetFloat(u"fl", 0.25f), u"fl", u"0.250000"},
      {"tip time", ini_.SetLastTipUpdateTime(1726495463017), u"last_tip_update_time", u"1726495463017"},
      {"list drops leading empties", ini_.SetStringList(u"l1", {u"", u"b", u"c"}), u"l1", u"b,c"},
      {"list keeps later empties", ini_.SetStringList(u"l2", {u"a", u"", u"c"}), u"l2", u"a,,c"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Raw(r.key), r.want);
  }
  EXPECT_EQ(ini_.GetLastTipUpdateTime(), 1726495463017);
  EXPECT_FLOAT_EQ(ini_.GetFloat(u"fl", 0), 0.25f);
  // The inner empty element survives the round trip because the reader splits at the same ',' that
  // joined the list.
  EXPECT_EQ(ini_.GetStringList(u"l2", u","), (std::vector<std::u16string>{u"a", u"", u"c"}));
  EXPECT_TRUE(ini_.GetStringList(u"missing", u",").empty());
  CFileIni fresh;
  fresh.SetFile(platform::Utf8ToUtf16Lossless(tree_.Path("fresh.ini")));
  fresh.SetSection(u"App");
  // The new file holds no such key, so the time reads as 0.
  EXPECT_EQ(fresh.GetLastTipUpdateTime(), 0);
  EXPECT_FALSE(ini_.SetString(u"bad", u"line\nbreak"));  // would corrupt the file
}

TEST(FileIniText, TrimsAndSplits) {
  // Blanks are trimmed before tabs: the tabs shield the blanks in the first pass, and these remain
  // once the tabs are gone.
  EXPECT_EQ(TrimBlanks(u"\t x \t"), u" x ");
  EXPECT_EQ(TrimCharacters(u"--a--", u"-"), u"a");
  EXPECT_EQ(TrimCharacters(u"----", u"-"), u"");
  EXPECT_EQ(TrimCharacters(u"ab", u""), u"ab");
  struct Row {
    std::u16string text;
    std::vector<std::u16string> want;
  };
  // The first text has three separators and therefore four pieces, the last two empty.
  const Row rows[] = {
      {u" a , b ,,", {u"a", u"b", u"", u""}},
      {u"", {u""}},
      {u"x", {u"x"}},
      {u",", {u"", u""}},
  };
  for (const auto& r : rows) {
    // Narrowing each unit is enough for this label, since the row texts are ASCII.
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
    EXPECT_EQ(SplitText(r.text, u","), r.want);
  }
}

TEST(FileIniText, CrtNumberReaders) {
  EXPECT_EQ(WToI(u"  -12x"), -12);
  // The minimum is written as a difference because 2147483648 does not fit an int literal.
  EXPECT_EQ(WToI(u"-99999999999"), -2147483647 - 1);
  // One past the maximum saturates, while the minimum on the next line is reached exactly without
  // saturating.
  EXPECT_EQ(WToI64(u"9223372036854775808"), INT64_MAX);
  EXPECT_EQ(WToI64(u"-9223372036854775808"), INT64_MIN);
  // The exponent counts as part of the number, 2.5 times 10, and the 'z' ends it.
  EXPECT_DOUBLE_EQ(WToF(u" 2.5e1z"), 25.0);
  EXPECT_DOUBLE_EQ(WToF(u"中"), 0.0);
}

}  // namespace
}  // namespace sarnovel
