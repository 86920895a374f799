/*
 * Checks duration texts against fixed values, local times by converting them there and back, and
 * random texts by their length, alphabet and spread. Texts of the current time are checked by
 * shape, since their content changes with each run.
 */
#include "app/foundation/formats/time_text.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/message_box.h"

namespace sarnovel {
namespace {

TEST(TimeTextTest, DurationTexts) {
  struct Case {
    uint32_t ms;
    std::u16string text;
  };
  // The last case is the largest 32-bit count: 1193 hours leave 167295 ms, which is 2 minutes and
  // 47.295 seconds.
  const Case cases[] = {
      {0, u"00-00-00.000"},     {3723004, u"01-02-03.004"},       {360000000, u"100-00-00.000"},
      {59999, u"00-00-59.999"}, {4294967295u, u"1193-02-47.295"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
  EXPECT_EQ(ElapsedText(1000, 3723004 + 1000), u"01-02-03.004");
  EXPECT_EQ(ElapsedText(3723004 + 1000, 1000), u"01-02-03.004");
  EXPECT_EQ(DurationTextA(3723004), "01-02-03.004");
  EXPECT_EQ(ElapsedTextA(5, 3), "00-00-00.002");
}

TEST(TimeTextTest, LocalTimesRoundTrip) {
  // 29 February exists only in a leap year, so a wrong year or month offset would show as another
  // date.
  const int64_t t = MakeTime(2024, 2, 29, 13, 14, 15);
  ASSERT_NE(t, -1);
  std::tm tm{};
  ASSERT_TRUE(LocalTimeOf(t, &tm));
  // Asked for as standard time: where daylight saving is in force then, the clock shows one
  // hour more.
  const std::u16string expected = tm.tm_isdst > 0 ? u"2024-02-29#14-14-15" : u"2024-02-29#13-14-15";
  EXPECT_EQ(FormatDateTime(tm), expected);
  EXPECT_EQ(FormatTimeValue(t), expected);
  EXPECT_EQ(MakeTime(2024, 0, 1, 0, 0, 0), MakeTime(2024, 1, 1, 0, 0, 0));   // month 0 is January
  EXPECT_EQ(MakeTime(2024, 1, 32, 0, 0, 0), MakeTime(2024, 2, 1, 0, 0, 0));  // normalised

  const std::u16string now = GetDateTime();
  // Eight digits of date, the '#' and eight characters of time.
  ASSERT_EQ(now.size(), 17u);
  EXPECT_EQ(now[8], u'#');
  const std::u16string stamp = FormatLocalTime(u"%04d-%02d-%02d %02d:%02d:%02d.%03d");
  // Ten characters of date, a space, eight of time, the point at index 19 and three digits.
  ASSERT_EQ(stamp.size(), 23u);
  EXPECT_EQ(stamp.substr(0, 4), now.substr(0, 4));  // the same year (barring New Year's midnight)
  EXPECT_EQ(stamp[19], u'.');
  // 300 characters pass the limit of 259, so the whole text is dropped, not cut.
  EXPECT_EQ(FormatLocalTime(std::u16string(300, u'x')), u"");
  int64_t value = 0;
  EXPECT_TRUE(GetLocalTimeValue(&value, true));
  // Needs a system clock set later than November 2023.
  EXPECT_GT(value, 1700000000);
}

TEST(TimeTextTest, RandomTexts) {
  std::set<char16_t> seen;
  for (int i = 0; i < 50; ++i) {
    const std::u16string s = RandomAlnumString(8);
    ASSERT_EQ(s.size(), 8u);
    for (char16_t c : s) {
      ASSERT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) << int(c);
      seen.insert(c);
    }
  }
  // 400 characters are drawn from 62 possible ones, so far more than 40 should turn up.
  EXPECT_GT(seen.size(), 40u);  // all three classes and most of each
  EXPECT_EQ(RandomAlnumStringA().size(), 32u);
  uint32_t max = 0;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t v = RandomBelow(7, i == 0);
    ASSERT_LT(v, 7u);
    max = std::max(max, v);
  }
  // In 1000 draws the top value 6 should appear, which shows that the range reaches n - 1.
  EXPECT_EQ(max, 6u);
  EXPECT_EQ(RandomBelow(1, false), 0u);
}

}  // namespace
}  // namespace sarnovel
