/*
 * Stores typed settings as text in one section of a private-profile file, and holds the text
 * helpers that this needs. Setters format their value and end in SetString; getters other than
 * GetInt fetch text through GetString and parse it, taking an empty value as missing. The object
 * keeps only the path and section names, so each call goes to the profile functions anew and
 * follows whatever SetFile and SetSection set last. Both should therefore be called before values
 * are read or written.
 */
#include "app/foundation/base/file_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/format_w.h"
#include "app/foundation/base/string_helpers.h"
#include "platform/sys/private_profile.h"

namespace sarnovel {
namespace {

constexpr uint32_t kFirstBufferUnits = 520;
// Doubling from 520 gives 532480 as the last size tried, since the next, 1064960, is over this
// limit.
constexpr uint32_t kBufferLimitUnits = 1048576;

// The range from tab to CR also takes in line feed, vertical tab and form feed.
bool IsCrtBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Sign and digits of a C run-time number, blanks skipped.
template <typename T>
T ParseSaturating(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && IsCrtBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  // Accumulate negatively so the minimum value fits.
  T value = 0;
  // Parsing stops at the first non-digit, so "2.5" gives 2 and "0x10" gives 0.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    const T digit = static_cast<T>(s[i] - u'0');
    // Tests the next step before taking it, as signed overflow is undefined. For int, -214748364
    // followed by 8 passes and gives exactly the minimum; followed by 9 the bound is -214748363,
    // so the result saturates.
    if (value < (std::numeric_limits<T>::min() + digit) / 10) {
      return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    value = static_cast<T>(value * 10 - digit);
  }
  if (negative) return value;
  // Input "2147483648" reaches the int minimum without saturating above, and negating that would
  // overflow.
  return value == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : static_cast<T>(-value);
}

}  // namespace

int WToI(std::u16string_view text) { return ParseSaturating<int>(text); }
int64_t WToI64(std::u16string_view text) { return ParseSaturating<int64_t>(text); }

double WToF(std::u16string_view text) {
  std::string ascii;
  for (const char16_t c : text) {
    // Number syntax is ASCII, so the first wider character ends the number and the narrowing cast
    // loses nothing.
    if (c == u'\0' || c > 0x7F) break;
    ascii.push_back(static_cast<char>(c));
  }
  return std::strtod(ascii.c_str(), nullptr);
}

void CFileIni::SetFile(const std::u16string& path) {
  // The path is kept even if the file cannot be created below.
  file_ = path;
  if (path.empty() || PathExists(path)) return;
  // O_EXCL makes the open fail if the file appeared after the check, so the mark is not written
  // over someone's content.
  const int fd = ::open(ToFileSystemPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;  // not reported: the first write reports the problem
  static const unsigned char kBom[] = {0xFF, 0xFE};
  [[maybe_unused]] const ssize_t n = ::write(fd, kBom, sizeof kBom);
  ::close(fd);
}

std::u16string CFileIni::GetString(const std::u16string& key, const std::u16string& default_value) const {
  std::u16string buffer;
  for (uint32_t n = kFirstBufferUnits; n <= kBufferLimitUnits; n *= 2) {
    buffer.assign(n, u'\0');
    const uint32_t len = platform::GetPrivateProfileStringW(section_.c_str(), key.c_str(), default_value.c_str(),
                                                            buffer.data(), n, file_.c_str());
    // A result of n - 1 means the value was cut or just filled the buffer. The two look alike, so
    // both retry with a larger one, and the longest value that can be returned has 532478 units.
    if (len < n - 1) return buffer.substr(0, len);
  }
  return default_value;
}

// Reads decimal text and saturates, unlike GetInt, which leaves parsing to the profile call:
// "0x10" gives 0 here and 16 there.
int CFileIni::GetIntText(const std::u16string& key, int default_value) const {
  const std::u16string v = GetString(key, u"");
  return v.empty() ? default_value : WToI(v);
}

int CFileIni::GetInt(const std::u16string& key, int default_value) const {
  return static_cast<int>(platform::GetPrivateProfileIntW(section_.c_str(), key.c_str(), default_value, file_.c_str()));
}

bool CFileIni::GetBool(const std::u16string& key, bool default_value) const {
  const std::u16string v = GetString(key, u"");
  // Only a number above zero is true; "-3" and words such as "abc" are false, whatever the
  // default.
  return v.empty() ? default_value : WToI(v) > 0;
}

double CFileIni::GetDouble(const std::u16string& key, double default_value) const {
  const std::u16string v = GetString(key, u"");
  return v.empty() ? default_value : WToF(v);
}

float CFileIni::GetFloat(const std::u16string& key, float default_value) const {
  return static_cast<float>(GetDouble(key, default_value));
}

int64_t CFileIni::GetLastTipUpdateTime() const {
  const std::u16string v = GetString(u"last_tip_update_time", u"");
  return v.empty() ? 0 : WToI64(v);
}

std::vector<std::u16string> CFileIni::GetStringList(const std::u16string& key, const std::u16string& separator) const {
  const std::u16string v = GetString(key, u"");
  // SplitText would turn empty text into one empty piece, so a missing key is caught here.
  if (v.empty()) return {};
  return SplitText(v, separator);
}

bool CFileIni::SetString(const std::u16string& key, const std::u16string& text) {
  return platform::WritePrivateProfileStringW(section_.c_str(), key.c_str(), text.c_str(), file_.c_str()) == 1;
}

bool CFileIni::SetInt(const std::u16string& key, int value) { return SetString(key, FormatW(u"%d", value)); }

bool CFileIni::SetFlag(const std::u16string& key, int value) {
  // The uint8_t cast wraps the value: 257 is stored as "1" and -1 as "255".
  return SetString(key, FormatW(u"%d", static_cast<unsigned>(static_cast<uint8_t>(value))));
}

// "%f" writes six decimals, so smaller fractions are lost: 0.0000001 is stored as "0.000000".
bool CFileIni::SetDouble(const std::u16string& key, double value) { return SetString(key, FormatW(u"%f", value)); }

bool CFileIni::SetFloat(const std::u16string& key, float value) { return SetDouble(key, static_cast<double>(value)); }

bool CFileIni::SetLang(const std::u16string& text) { return SetString(u"lang", text); }

bool CFileIni::SetLastTipUpdateTime(int64_t value) {
  return SetString(u"last_tip_update_time", FormatW(u"%I64i", value));
}

bool CFileIni::SetStringList(const std::u16string& key, const std::vector<std::u16string>& list) {
  std::u16string joined;
  for (const auto& item : list) {
    // The test is on the text so far, not on the position: {"", "b"} gives "b", while {"a", "",
    // "c"} gives "a,,c".
    if (joined.empty()) {
      joined = item;
    } else {
      joined += u',';
      joined += item;
    }
  }
  return SetString(key, joined);
}

std::u16string TrimCharacters(const std::u16string& text, const std::u16string& set) { return TrimChars(text, set); }

std::u16string TrimBlanks(const std::u16string& text) { return TrimWhitespace(text); }

std::vector<std::u16string> SplitText(const std::u16string& text, const std::u16string& separator) {
  std::vector<std::u16string> pieces;
  // Without a separator the whole text is one trimmed piece.
  if (separator.empty()) {
    pieces.push_back(TrimBlanks(text));
    return pieces;
  }
  size_t start = 0;
  size_t p = text.find_first_of(separator);
  while (p != std::u16string::npos) {
    pieces.push_back(TrimBlanks(text.substr(start, p - start)));
    // The separator is taken to be one character, so its size is the step past a match.
    start = p + separator.size();
    p = start < text.size() ? text.find_first_of(separator, start) : std::u16string::npos;
  }
  // After a trailing separator start equals the text size, which adds an empty last piece: ","
  // gives two.
  pieces.push_back(TrimBlanks(start < text.size() ? text.substr(start) : std::u16string()));
  return pieces;
}

}  // namespace sarnovel
