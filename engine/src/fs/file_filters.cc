/*
 * Sorts single files into a type by extension and into size and date classes by fixed limits. The
 * size checks are plain comparisons. The date check turns a tick count into a calendar date, steps
 * back whole months, and turns the result into ticks again to compare with. Two inverse day-count
 * functions carry the conversions in each direction, and nothing here keeps state between calls.
 */
#include "engine/src/fs/file_filters.h"

#include <string>

#include "engine/src/fs/path_text.h"
#include "platform/os/file_time.h"

namespace sarnovel::engine {
namespace {

using platform::kEngineTickBias;

// Entries are compared whole with LowerExtension's result, so they need the leading dot and
// lower-case letters to match.
constexpr std::u16string_view kArchives[] = {u".zip", u".z",    u".7z",  u".gz",    u".gzip", u".rar", u".arj",
                                             u".lzh", u".jar",  u".iso", u".cab",   u".xz",   u".txz", u".lzma",
                                             u".tar", u".cpio", u".bz2", u".bzip2", u".tbz2", u".tbz", u".tgz",
                                             u".tpz", u".taz",  u".ace", u".uue"};
constexpr std::u16string_view kDocuments[] = {u".doc",  u".dot",  u".docx", u".wps", u".wpt",  u".xls",  u".xlt",
                                              u".xlsx", u".xlsm", u".et",   u".ett", u".ppt",  u".pot",  u".pps",
                                              u".pptx", u".dps",  u".dpt",  u".pdf", u".epub", u".mobi", u".ofd",
                                              u".opg",  u".txt",  u".xml",  u".csv"};
constexpr std::u16string_view kImages[] = {u".jpg",  u".jpeg", u".png", u".gif", u".bmp",
                                           u".tiff", u".psd",  u".raw", u".eps", u".svg"};
constexpr std::u16string_view kMedia[] = {
    u".mp4", u".m4v", u".avi", u".mov",  u".qt",   u".ts",  u".mkv", u".asf", u".wnv", u".wmv", u".rm",  u".rmvb",
    u".qsv", u".kux", u".flv", u".navi", u".mpeg", u".swf", u".mpg", u".mpe", u".vob", u".3gp", u".amr", u".mp3",
    u".mp2", u".mp1", u".wav", u".aif",  u".aiff", u".au",  u".ra",  u".ram", u".mid", u".rmi"};

template <size_t N>
bool Holds(const std::u16string_view (&list)[N], std::u16string_view ext) {
  for (const auto entry : list) {
    if (entry == ext) return true;
  }
  return false;
}

constexpr int64_t kGiB = 1'073'741'824;
constexpr uint64_t kTicksPerDay = 864'000'000'000;
constexpr int64_t kDaysFrom1601To1970 = 134'774;

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, which puts the leap day last: 2024-02-29 becomes year 2023, month
  // index 11, and doy = (153 * 11 + 2) / 5 + 28 = 365.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so yoe stays in
  // 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days come out before the division by 365. Day 0 gives doe 135080, yoe 369, doy 306
  // and mp 10, hence 1970-01-01.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

sn_file_type ClassifyLargeFile(std::u16string_view path) {
  const std::u16string ext = LowerExtension(path);
  if (ext.empty()) return SN_TYPE_OTHER;
  if (Holds(kArchives, ext)) return SN_TYPE_ARCHIVES;
  if (Holds(kDocuments, ext)) return SN_TYPE_DOCUMENTS;
  if (Holds(kImages, ext)) return SN_TYPE_IMAGES;
  if (Holds(kMedia, ext)) return SN_TYPE_MEDIA;
  return SN_TYPE_OTHER;
}

// The limits themselves fall between classes: exactly 1 GiB matches neither 1 nor 2, and exactly
// 536870912 matches neither 2 nor 3. A filter outside 1..3 lets every size through, negative ones
// too.
bool MatchesSizeFilter(int64_t size, uint32_t filter) {
  switch (filter) {
    case 1:
      return size > kGiB;
    case 2:
      return size >= 536'870'913 && size <= kGiB - 1;
    case 3:
      return size < 536'870'912;
    default:
      return true;
  }
}

// Medium starts just above 500 MiB here, not at the 512 MiB of MatchesSizeFilter. Sizes of exactly
// 524288000 or 1 GiB give "None".
const char* SummaryBucket(int64_t size) {
  if (size > kGiB) return "Huge";
  if (size >= 524'288'001 && size <= kGiB - 1) return "Medium";
  if (size < 524'288'000) return "Small";
  return "None";
}

void AddMonths(CalendarTime* date, int32_t months) {
  const int64_t m = static_cast<int64_t>(date->month) - 1 + months;
  int64_t years = m / 12;
  int64_t month0 = m % 12;
  // Division truncates toward zero, so a step back past January leaves a negative remainder:
  // January minus one month gives -1, which becomes 11 with the year lowered by one, that is
  // December.
  if (month0 < 0) {
    month0 += 12;
    --years;
  }
  const int64_t year = static_cast<int64_t>(date->year) + years;
  date->year = static_cast<uint16_t>(year);
  date->month = static_cast<uint16_t>(month0 + 1);
  const int days = DaysInMonth(year, date->month);
  if (date->day > days) date->day = static_cast<uint16_t>(days);
}

bool CalendarFromFileTime(uint64_t file_time, CalendarTime* out) {
  if (file_time >= 0x8000000000000000ull) return false;
  const int64_t days = static_cast<int64_t>(file_time / kTicksPerDay) - kDaysFrom1601To1970;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  out->year = static_cast<uint16_t>(y);
  out->month = static_cast<uint16_t>(m);
  out->day = static_cast<uint16_t>(d);
  out->time_of_day = file_time % kTicksPerDay;
  return true;
}

bool FileTimeFromCalendar(const CalendarTime& date, uint64_t* out) {
  if (date.year < 1601 || date.year > 30827 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month) || date.time_of_day >= kTicksPerDay) {
    return false;
  }
  // Refusing years before 1601 keeps the day count from going negative, which the cast to unsigned
  // would turn into a huge value.
  const int64_t days = DaysFromCivil(date.year, date.month, date.day) + kDaysFrom1601To1970;
  *out = static_cast<uint64_t>(days) * kTicksPerDay + date.time_of_day;
  return true;
}

bool MatchesDateFilter(int64_t modified, uint64_t now, uint32_t filter) {
  if (filter == 0) return true;
  // A now below the bias would wrap in the unsigned subtraction that follows.
  if (static_cast<int64_t>(now) < static_cast<int64_t>(kEngineTickBias)) return false;
  CalendarTime date;
  if (!CalendarFromFileTime(now - kEngineTickBias, &date)) return false;
  AddMonths(&date, filter == 1 ? -12 : -1);
  uint64_t threshold_file_time = 0;
  if (!FileTimeFromCalendar(date, &threshold_file_time)) return false;
  const int64_t threshold = static_cast<int64_t>(threshold_file_time + kEngineTickBias);
  // The threshold itself counts as recent: a file at exactly that tick matches 3, and neither 1
  // nor 2.
  return filter == 3 ? modified >= threshold : modified < threshold;
}

}  // namespace sarnovel::engine
