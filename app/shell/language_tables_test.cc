/*
 * Checks the language tables by feeding rows of input to the lookup functions and comparing ids,
 * codes and names. Ids serve as the expected values for both tables, with 0 or -1 in a row for a
 * lookup that must find nothing. The last test writes the process-wide language name and leaves it
 * set.
 */
#include "app/shell/language_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace sarnovel::shell {
namespace {

// A bare "tw" matches in either case but "tw-x" does not, so it falls back to English (55), while
// "zh-HK" and "zh-MO" go to 54 with Taiwan.
TEST(LanguageTables, MapLocaleToLanguage) {
  struct Row {
    std::u16string_view locale;
    int32_t id;
  } rows[] = {
      {u"zh-Hant-TW", 54}, {u"zh-TW", 54}, {u"zh-HK", 54}, {u"zh-MO", 54}, {u"tw", 54},    {u"TW", 54},
      {u"tw-x", 55},       {u"zh-CN", 53}, {u"zh-SG", 53}, {u"zh", 53},    {u"cn", 53},    {u"pt-BR", 59},
      {u"pt-PT", 59},      {u"in-ID", 65}, {u"id-ID", 65}, {u"nb-NO", 55}, {u"en-US", 55}, {u"de-AT", 60},
      {u"NL-be", 61},      {u"th-TH", 63}, {u"hi-IN", 69}, {u"ms-MY", 66}, {u"", 55},      {u"sr-RS", 55},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale.begin(), row.locale.end()));
    EXPECT_EQ(MapLocaleToLanguage(row.locale).id, row.id);
  }
}

TEST(LanguageTables, FindUiLanguageByCode) {
  struct Row {
    std::u16string_view code;
    int32_t id;  // 0: none
  } rows[] = {
      {u"", 49},   {u"TW", 54}, {u"tw", 54}, {u"Tw", 54}, {u"cn", 53}, {u"EN", 55},
      {u"hi", 69}, {u"xx", 0},  {u"T", 0},   {u"TWN", 0}, {u" TW", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code.begin(), row.code.end()));
    const UiLanguageEntry* found = FindUiLanguageByCode(row.code);
    EXPECT_EQ(found ? found->id : 0, row.id);
  }
}

TEST(LanguageTables, IdsAreThoseOfTheMenu) {
  std::set<int32_t> ids;
  for (const UiLanguageEntry& row : UiLanguageTable()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    // Compares addresses: the lookup must return the row inside the table itself, not a copy.
    EXPECT_EQ(FindUiLanguageById(row.id), &row);
  }
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(*ids.begin(), 49);
  EXPECT_EQ(ids.count(50), 0u);
  EXPECT_EQ(*ids.rbegin(), 69);
  EXPECT_EQ(FindUiLanguageById(50), nullptr);
}

TEST(LanguageTables, FindLanguageIsCaseSensitive) {
  struct Row {
    std::u16string_view name;
    // Id 0 belongs to real rows here, such as German, so a miss needs -1.
    int32_t id;  // -1: none
    std::u16string_view code;
  } rows[] = {
      {u"Simplified", 53, u"zhCN"}, {u"Traditional", 54, u"zhTW"}, {u"Portuguese", 59, u"pt"},
      {u"German", 0, u"de"},        {u"Hindi", 0, u"hi"},          {u"german", -1, u""},
      {u"English ", -1, u""},       {u"Dutch", -1, u""},           {u"", -1, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
    const LegacyLanguageEntry* found = FindLanguage(row.name);
    ASSERT_EQ(found != nullptr, row.id >= 0);
    if (found) {
      EXPECT_EQ(found->id, row.id);
      EXPECT_EQ(found->code, row.code);
    }
  }
  EXPECT_EQ(GetLanguageTable().size(), 9u) << "the extra names are never listed";
}

TEST(LanguageTables, CurrentLanguageName) {
  struct Row {
    std::u16string_view set;
    std::u16string_view current;
  } rows[] = {{u"German", u"German"},
              {u"Traditional", u"Traditional"},
              {u"Dutch", u"English"},
              {u"simplified", u"English"},
              {u"", u"English"}};
  // The order matters: "Dutch" follows "Traditional", which shows that an unknown name replaces
  // the earlier choice with English instead of leaving it.
  for (const Row& row : rows) {
    SetCurrentLanguageName(row.set);
    EXPECT_EQ(GetCurrentLanguageName(), row.current);
  }
}

}  // namespace
}  // namespace sarnovel::shell
