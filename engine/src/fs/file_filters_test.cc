/*
 * Checks the filters mostly through the exported sn_ functions, so that layer is tested along with
 * the code behind it. The size and date tables cluster on the limits and the values next to them.
 * The date cases build their ticks with a helper that itself relies on FileTimeFromCalendar, and
 * the last test checks that conversion against its inverse.
 */
#include "engine/src/fs/file_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/file_time.h"

namespace sarnovel::engine {
namespace {

constexpr uint64_t kHour = 36'000'000'000;

int64_t Ticks(uint16_t year, uint16_t month, uint16_t day, uint64_t hour = 12) {
  CalendarTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  date.time_of_day = hour * kHour;
  uint64_t file_time = 0;
  // EXPECT_TRUE does not stop the helper: a date out of range marks the test failed, yet a value
  // is still returned.
  EXPECT_TRUE(FileTimeFromCalendar(date, &file_time));
  return static_cast<int64_t>(file_time + platform::kEngineTickBias);
}

TEST(FileFilters, Classify) {
  // The types are written as plain numbers: 0 archives, 1 documents, 2 images, 3 media, 4 other.
  // The image list has ".tiff" but not ".tif", so "scan.tif" is 4.
  const struct {
    const char16_t* path;
    uint32_t type;
  } cases[] = {{u"movie.MKV", 3},   {u"archive.tar.gz", 0}, {u"scan.tif", 4},   {u"notes", 4},
               {u"report.docx", 1}, {u"/home/a/p.jpeg", 2}, {u"/a.b/noext", 4}, {u"C:\\x\\SONG.Mp3", 3}};
  for (const auto& c : cases) {
    // Narrows unit by unit, which is enough because the paths are ASCII.
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    EXPECT_EQ(sn_large_file_classify(c.path), c.type);
  }
  EXPECT_EQ(sn_large_file_classify(nullptr), 4u);
}

TEST(FileFilters, SizeClassesAndBuckets) {
  const struct {
    int64_t size;
    uint32_t filter;
    uint32_t match;
  } cases[] = {{1073741824, 1, 0}, {1073741824, 2, 0}, {1073741825, 1, 1}, {536870912, 2, 0}, {536870912, 3, 0},
               {536870913, 2, 1},  {536870911, 3, 1},  {-5, 9, 1},         {536870912, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.filter));
    EXPECT_EQ(sn_matches_size(c.size, c.filter), c.match);
  }
  const struct {
    int64_t size;
    std::string bucket;
  } buckets[] = {{1073741825, "Huge"}, {1073741824, "None"}, {1073741823, "Medium"}, {524288001, "Medium"},
                 {524288000, "None"},  {524287999, "Small"}, {0, "Small"},           {-1, "Small"}};
  for (const auto& b : buckets) {
    SCOPED_TRACE(b.size);
    EXPECT_EQ(sn_summary_bucket(b.size), b.bucket);
  }
  EXPECT_STREQ(sn_version(), "0.4.0");
}

TEST(FileFilters, DateThresholdsAreCalendarMonths) {
  // March 31 has no counterpart in February, so one month back lands on February 29 in 2024 and on
  // February 28 in 2023.
  const int64_t now = Ticks(2024, 3, 31);
  const struct {
    const char* name;
    int64_t now, modified;
    uint32_t filter;
    uint32_t match;
  } cases[] = {
      {"leap day clamp, at threshold, within", now, Ticks(2024, 2, 29), 3, 1},
      {"leap day clamp, at threshold, older", now, Ticks(2024, 2, 29), 2, 0},
      {"just before one month", now, Ticks(2024, 2, 29) - 1, 2, 1},
      {"twelve months at threshold", now, Ticks(2023, 3, 31), 1, 0},
      {"twelve months just before", now, Ticks(2023, 3, 31) - 1, 1, 1},
      {"non-leap clamp", Ticks(2023, 3, 31), Ticks(2023, 2, 28), 3, 1},
      {"non-leap clamp older", Ticks(2023, 3, 31), Ticks(2023, 2, 28) - 1, 2, 1},
      {"year boundary", Ticks(2024, 1, 15), Ticks(2023, 12, 15), 3, 1},
      {"year boundary older", Ticks(2024, 1, 15), Ticks(2023, 12, 15) - 1, 2, 1},
      {"unknown filter behaves as one month", now, Ticks(2024, 2, 29) - 1, 7, 1},
      {"now zero", 0, 0, 1, 0},
      {"now zero, all", 0, 0, 0, 1},
      {"negative modified is old", now, -1, 2, 1},
      {"year 1601 cannot go back a year", Ticks(1601, 6, 1), 0, 1, 0},
  };
  // In the 1601 row, twelve months back is the year 1600, which FileTimeFromCalendar refuses, so
  // the file does not match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sn_matches_date(c.modified, static_cast<uint64_t>(c.now), c.filter), c.match);
  }
}

TEST(FileFilters, CalendarRoundTrip) {
  // The samples are the first tick of 1601, the tick after it, midnight on 2000-01-01, and a date
  // past the year 30000 that still lies below 2^63.
  for (const uint64_t file_time : {0ull, 1ull, 125'911'584'000'000'000ull, 9'000'000'000'000'000'000ull}) {
    SCOPED_TRACE(file_time);
    CalendarTime date;
    ASSERT_TRUE(CalendarFromFileTime(file_time, &date));
    uint64_t back = 0;
    ASSERT_TRUE(FileTimeFromCalendar(date, &back));
    EXPECT_EQ(back, file_time);
  }
  CalendarTime date;
  EXPECT_FALSE(CalendarFromFileTime(0x8000'0000'0000'0000ull, &date));
}

}  // namespace
}  // namespace sarnovel::engine
