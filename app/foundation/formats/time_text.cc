/*
 * Draws random numbers and texts from the kernel and turns time values and millisecond counts into
 * fixed text forms. Local times pass through LocalTimeOf, and its failure becomes each caller's
 * own fallback: an error text, an empty text or false. The narrow variants convert the result of
 * the wide ones.
 */
#include "app/foundation/formats/time_text.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "app/foundation/base/format_w.h"
#include "app/foundation/base/text_convert.h"
#include "platform/sys/message_box.h"

namespace sarnovel {
namespace {

uint32_t Draw() {
  uint32_t v = 0;
  for (;;) {
    const ssize_t n = ::getrandom(&v, sizeof v, 0);
    if (n == static_cast<ssize_t>(sizeof v)) return v;
    // A signal may interrupt the call before it delivers anything; only that failure is retried,
    // any other gives 0.
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  for (; *text; ++text) out += static_cast<char16_t>(*text);
  return out;
}

std::u16string Strftime(const char* format, const std::tm& time) {
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, format, &time);
  // strftime returns 0 and leaves the buffer unspecified when the text does not fit; terminating
  // at n makes that an empty text.
  buf[n] = 0;
  return Ascii(buf);
}

}  // namespace

uint32_t RandomBelow(uint32_t n, bool reseed) {
  if (reseed) std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The check for zero keeps the remainder from dividing by zero.
  return n == 0 ? 0 : Draw() % n;
}

std::u16string RandomAlnumString(size_t count) {
  std::u16string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // The class is drawn first, then the character in it, so a given digit has a chance of 1/30
    // and a given letter 1/78.
    switch (RandomBelow(3, false)) {
      case 0:
        out += static_cast<char16_t>(u'A' + RandomBelow(26, false));
        break;
      case 1:
        out += static_cast<char16_t>(u'a' + RandomBelow(26, false));
        break;
      default:
        out += static_cast<char16_t>(u'0' + RandomBelow(10, false));
        break;
    }
  }
  return out;
}

std::string RandomAlnumStringA() { return WideToOem(RandomAlnumString(32)); }

bool LocalTimeOf(int64_t value, std::tm* out) {
  const time_t t = static_cast<time_t>(value);
  return ::localtime_r(&t, out) != nullptr;
}

std::u16string GetDateTime() {
  std::tm tm{};
  if (!LocalTimeOf(std::time(nullptr), &tm)) return u"Error,GetDateTime";
  return Strftime("%Y%m%d#%H-%M-%S", tm);
}

std::u16string FormatLocalTime(std::u16string_view format) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  if (!LocalTimeOf(now.tv_sec, &tm)) return {};
  // tm counts years from 1900 and months from 0. The nanoseconds are cut, not rounded: 987654321
  // gives 987.
  std::u16string text = FormatW(format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                static_cast<int>(now.tv_nsec / 1000000));
  if (text.size() > 259) return {};
  return text;
}

int64_t MakeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month > 0 ? month - 1 : 0;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = 0;
  errno = 0;
  // mktime normalises fields out of range, so 32 January becomes 1 February.
  const time_t t = std::mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return -1;
  return static_cast<int64_t>(t);
}

std::u16string FormatDateTime(const std::tm& time) { return Strftime("%Y-%m-%d#%H-%M-%S", time); }

std::u16string FormatTimeValue(int64_t value) {
  std::tm tm{};
  if (!LocalTimeOf(value, &tm)) return {};
  return FormatDateTime(tm);
}

bool GetLocalTimeValue(int64_t* out, bool report) {
  const int64_t now = std::time(nullptr);
  std::tm tm{};
  // Cleared so that a code shown below comes from this conversion and not from an earlier call.
  errno = 0;
  if (LocalTimeOf(now, &tm)) {
    *out = now;
    return true;
  }
  if (report) {
    platform::MessageBoxW(nullptr, FormatW(u"ErrorCode:%u", static_cast<uint32_t>(errno)).c_str(), u"GetLocalTimeValue",
                          platform::MB_SYSTEMMODAL);
  }
  return false;
}

std::u16string DurationText(uint32_t ms) {
  // Each remainder strips the larger units: 3723004 gives 1 hour, 123004 / 60000 = 2 minutes, 3004
  // / 1000 = 3 seconds and 4 ms, so "01-02-03.004".
  return FormatW(u"%.2d-%.2d-%.2d.%.3d", ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
}

// The smaller value is taken from the larger, so the order of the arguments does not matter and
// the unsigned difference cannot wrap.
std::u16string ElapsedText(uint32_t a, uint32_t b) { return DurationText(a > b ? a - b : b - a); }

std::string DurationTextA(uint32_t ms) { return WideToOem(DurationText(ms)); }

std::string ElapsedTextA(uint32_t a, uint32_t b) { return WideToOem(ElapsedText(a, b)); }

}  // namespace sarnovel
