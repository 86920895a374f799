/*
 * Compares version texts, turns the installation's facts into updater options and then into
 * separate argument strings, and limits how often the update tip appears. The options are first
 * set in a CCmdLineParse, and the argument list is read back from it, so both forms come from the
 * same switches. The tip functions keep nothing in memory: each call reads or writes the APP
 * section of the given file, and the caller passes the time, in the 100-ns units that
 * CurrentFileTime returns.
 */
#include "app/online/updater_facts.h"

#include <ctime>
#include <optional>

#include "app/foundation/base/file_ini.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// The parts of "1.2.30", or nullopt for anything else (empty parts, signs, letters, a part
// beyond 18 digits).
std::optional<std::vector<uint64_t>> DottedNumbers(const std::u16string& text) {
  std::vector<uint64_t> parts;
  size_t i = 0;
  while (true) {
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
      // Eighteen digits stay below 10^18, which fits in 64 bits, so value cannot overflow; leading
      // zeros count as digits too.
      if (digits == 18) return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    }
    // Catches an empty text, "2..1" and a trailing dot as in "2.", because a digit must follow
    // each dot.
    if (digits == 0) return std::nullopt;
    parts.push_back(value);
    if (i == text.size()) return parts;
    if (text[i] != u'.') return std::nullopt;
    ++i;
  }
}

std::u16string Decimal(uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Strips quotes at the two ends only; those inside stay. A text of nothing but quotes becomes
// empty.
std::u16string WithoutEndQuotes(const std::u16string& value) {
  const size_t first = value.find_first_not_of(u'"');
  if (first == std::u16string::npos) return {};
  return value.substr(first, value.find_last_not_of(u'"') - first + 1);
}

}  // namespace

bool IsNewerVersion(const std::u16string& online, const std::u16string& current) {
  const auto a = DottedNumbers(online);
  const auto b = DottedNumbers(current);
  // One bad side is enough to compare as text: "2.0.10a" against "2.0.9" is not newer, because '1'
  // sorts before '9'.
  if (!a || !b) return online > current;  // char16_t compares unsigned, unit by unit
  for (size_t i = 0; i < a->size() || i < b->size(); ++i) {
    const uint64_t x = i < a->size() ? (*a)[i] : 0;
    const uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

void UpdaterCommandLine(const UpdaterFacts& facts, uint64_t msg_window, uint64_t owner_window, int64_t pid,
                        const std::u16string& base_url, CCmdLineParse* out) {
  CCmdLineParse& line = *out;
  line.Set(u"/appfile", facts.program_file.c_str());
  line.Set(u"/company", facts.company.c_str());
  line.Set(u"/curver", facts.current_version.c_str());
  line.Set(u"/force", facts.force ? u"1" : u"0");
  line.Set(u"/inipath", facts.config_file.c_str());
  line.Set(u"/msghandle", Decimal(msg_window).c_str());
  line.Set(u"/olver", facts.online_version.c_str());
  line.Set(u"/oversea", facts.oversea ? u"1" : u"0");
  line.Set(u"/ppid", Decimal(static_cast<uint64_t>(pid)).c_str());
  line.Set(u"/urlbasemain", base_url.c_str());
  line.Set(u"/verinfo", facts.version_info.c_str());
  line.Set(u"/wndhandle", Decimal(owner_window).c_str());
}

std::vector<std::string> UpdaterArguments(const CCmdLineParse& command_line) {
  std::vector<std::string> args;
  // The key already carries its slash, so "/curver" and "2.0.9" give "/curver=2.0.9".
  for (const auto& [key, value] : command_line.switches())
    args.push_back(platform::Utf16ToUtf8Lossless(key + u"=" + WithoutEndQuotes(value)));
  return args;
}

int64_t CurrentFileTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(platform::FileTimeFromTimespec(now));
}

bool MayShowUpdateTip(const std::u16string& config_file, int64_t now) {
  CFileIni ini;
  ini.SetFile(config_file);
  ini.SetSection(u"APP");
  const int64_t stored = ini.GetLastTipUpdateTime();
  if (stored == 0) return true;
  const uint64_t a = static_cast<uint64_t>(now), b = static_cast<uint64_t>(stored);
  // Taking the smaller from the larger keeps the unsigned difference from wrapping. A stamp one
  // day ahead still holds the tip back, but one eight days ahead, as after the clock was set back,
  // does not.
  return (a > b ? a - b : b - a) >= kTipInterval;
}

bool StoreTipTime(const std::u16string& config_file, bool reset, int64_t now) {
  CFileIni ini;
  ini.SetFile(config_file);
  ini.SetSection(u"APP");
  // A reset writes "0", which MayShowUpdateTip reads as no record, so the next tip is allowed at
  // once.
  return reset ? ini.SetString(u"last_tip_update_time", u"0") : ini.SetLastTipUpdateTime(now);
}

}  // namespace sarnovel
