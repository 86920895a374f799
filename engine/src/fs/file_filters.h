// Size, date and type decisions about single files: large-file threshold, the large-file
// report's size and date classes, and the five file types.
#pragma once

#include <cstdint>
#include <string_view>

#include "sarnovel_core.h"

namespace sarnovel::engine {

inline constexpr int64_t kLargeFileThreshold = 10'485'760;  // larger than this is large

// The extension lists decide; no extension or an unknown one gives SN_TYPE_OTHER.
sn_file_type ClassifyLargeFile(std::u16string_view path);

bool MatchesSizeFilter(int64_t size, uint32_t filter);
const char* SummaryBucket(int64_t size);

// Calendar date of the platform's date-and-time record; only these fields take part.
struct CalendarTime {
  uint16_t year = 1601;
  uint16_t month = 1;  // 1..12
  uint16_t day = 1;
  uint64_t time_of_day = 0;  // 100 ns units since midnight
};

// Moves the date by `months`, clamping the day to the new month's length.
void AddMonths(CalendarTime* date, int32_t months);

// File time (100 ns since 1601) to calendar (false from 0x8000000000000000 on) and back (false
// outside the years 1601..30827), as the platform's conversions do.
bool CalendarFromFileTime(uint64_t file_time, CalendarTime* out);
bool FileTimeFromCalendar(const CalendarTime& date, uint64_t* out);

// sn_matches_date: both ticks local; signed comparisons.
bool MatchesDateFilter(int64_t modified, uint64_t now, uint32_t filter);

}  // namespace sarnovel::engine
