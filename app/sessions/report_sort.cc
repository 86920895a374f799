/*
 * Resolves a language code or the user's environment to a canonical locale tag, and orders names
 * by that locale through ICU. ResolveReportSortLocale is the strict entrance: it accepts only
 * languages and regions on ICU's ISO lists. Its result is meant for CompareReportNames or
 * ReportNameKeys, which both get their collator from CollatorFor and so share one cached collator,
 * and one order, per locale. The cache is the only state kept between calls, and a mutex guards
 * it.
 */
#include "app/sessions/report_sort.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"

namespace sarnovel::sessions {
namespace {

// The largest int32_t. ICU takes lengths as int32_t, so a longer name would not survive the casts
// below; a name of exactly this length still passes.
constexpr uint64_t kMaxNameLength = 2147483647;

[[noreturn]] void ThrowSystem(uint32_t win_error, const char* text) {
  throw std::system_error(static_cast<int>(win_error), std::system_category(), text);
}

// Only running out of memory keeps a number of its own; all other statuses, warnings included,
// become the invalid-parameter error.
uint32_t WinErrorOf(UErrorCode status) {
  return status == U_MEMORY_ALLOCATION_ERROR ? platform::kErrorNotEnoughMemory : platform::kErrorInvalidParameter;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::AsciiToLower(a[i]) != static_cast<unsigned char>(platform::AsciiToLower(b[i]))) return false;
  }
  return true;
}

// The list ends with a null pointer, as ICU's ISO code lists do.
bool InList(const char* const* list, const char* value) {
  for (; *list != nullptr; ++list) {
    if (std::strcmp(*list, value) == 0) return true;
  }
  return false;
}

// ICU's locale id of a whole, known tag; empty when the tag is not one.
std::string KnownLocaleId(const std::string& tag) {
  char id[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
  // ICU can succeed after reading only the front of a tag, so the parsed length must cover all of
  // it. The not-terminated warning counts as success in ICU, yet it leaves `id` without a closing
  // null, unusable as a C string.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || parsed != static_cast<int32_t>(tag.size()) ||
      id[0] == '\0') {
    return {};
  }
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  status = U_ZERO_ERROR;
  uloc_getLanguage(id, language, sizeof language, &status);
  uloc_getCountry(id, country, sizeof country, &status);
  // Parsing checks only the form of a tag. "qq" and "en-ZZ" are well formed and are refused here,
  // by the language list and the region list. A tag without a region, such as "ja", passes.
  if (U_FAILURE(status) || !InList(uloc_getISOLanguages(), language)) return {};
  if (country[0] != '\0' && !InList(uloc_getISOCountries(), country)) return {};
  return id;
}

// Goes from locale id to tag, for example "en_US" to "en-US". A failed first step leaves its
// status in place, so the check below covers both steps.
std::u16string CanonicalTag(const std::string& locale_id, const char* failure_text) {
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_canonicalize(locale_id.c_str(), canonical, sizeof canonical, &status);
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  if (U_SUCCESS(status)) uloc_toLanguageTag(canonical, tag, sizeof tag, true, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || tag[0] == '\0') {
    ThrowSystem(WinErrorOf(status), failure_text);
  }
  return std::u16string(tag, tag + std::strlen(tag));
}

std::u16string UserLocale(const Environment& env) {
  std::string value;
  // The first variable that yields a value wins, and the later ones are not asked.
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    if (std::optional<std::string> v = env.Variable(name)) {
      value = std::move(*v);
      break;
    }
  }
  // Drops codeset and modifier: "zh_CN.UTF-8" becomes "zh_CN". With neither sign present,
  // find_first_of gives npos and the whole value stays.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return u"en-US";
  char id[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  // A POSIX name ("zh_CN") is an ICU locale id already; check it through its tag.
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  uloc_canonicalize(value.c_str(), id, sizeof id, &status);
  if (U_SUCCESS(status)) uloc_toLanguageTag(id, tag, sizeof tag, true, &status);
  // An unknown setting throws instead of falling back to en-US; the fallback above is just for an
  // empty value, "C" or "POSIX".
  if (U_FAILURE(status) || KnownLocaleId(tag).empty()) {
    ThrowSystem(platform::kErrorInvalidParameter, "Report regional setting unavailable");
  }
  return CanonicalTag(KnownLocaleId(tag), "Report regional setting unavailable");
}

// Collators by locale, opened once and kept: ucol_strcoll on an unchanged collator is safe
// from several threads.
struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// The returned pointer stays valid for the life of the process: the map and mutex are never
// deleted, and no entry is removed. The lock is held from lookup to insertion, so two threads
// asking for a new locale can't both open it.
UCollator* CollatorFor(std::u16string_view locale) {
  static platform::Mutex* mutex = new platform::Mutex;
  static auto* collators = new std::map<std::u16string, std::unique_ptr<UCollator, CollatorCloser>, std::less<>>;
  platform::MutexLock lock(*mutex);
  if (const auto it = collators->find(locale); it != collators->end()) return it->second.get();
  std::string tag;
  for (char16_t c : locale) {
    if (c == 0 || c > 0x7F) ThrowSystem(platform::kErrorInvalidParameter, "Report name comparison failed");
    tag += static_cast<char>(c);
  }
  char id[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
  // ICU reports a locale it has no collation data for with a warning, not a failure, and opens a
  // fallback collator, so this does not check that the locale is known.
  UCollator* collator = U_SUCCESS(status) ? ucol_open(id, &status) : nullptr;
  if (U_FAILURE(status) || collator == nullptr) ThrowSystem(WinErrorOf(status), "Report name comparison failed");
  // Must come before the collator is shared, since callers use it outside the lock and rely on it
  // no longer changing.
  ucol_setStrength(collator, UCOL_TERTIARY);
  collators->emplace(std::u16string(locale), collator);
  return collator;
}

}  // namespace

// Looks the collator up once, so Key takes no lock and suits sorting many names.
ReportNameKeys::ReportNameKeys(std::u16string_view locale) : collator_(CollatorFor(locale)) {}

std::string ReportNameKeys::Key(std::u16string_view name) const {
  CheckReportNameLength(name);
  const auto* collator = static_cast<const UCollator*>(collator_);
  const auto length = static_cast<int32_t>(name.size());
  // A first guess of four bytes per unit and at least 32, so a 10-unit name starts with 40. If
  // that is too small, ucol_getSortKey returns the size it needs and the second call uses it.
  std::string key(std::max<size_t>(32, name.size() * 4), '\0');
  int32_t needed = ucol_getSortKey(collator, name.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                   static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(needed));
    needed = ucol_getSortKey(collator, name.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                             static_cast<int32_t>(key.size()));
  }
  if (needed <= 0) ThrowSystem(platform::kErrorInvalidParameter, "Report name comparison failed");
  key.resize(static_cast<size_t>(needed) - 1);  // the key's terminating zero byte
  return key;
}

std::u16string ResolveReportSortLocale(std::u16string_view code, const Environment& env) {
  if (code.empty()) return UserLocale(env);
  // These two must be caught before tag parsing, where they would be read as languages: "tw" is
  // the code for Twi.
  if (EqualsIgnoringAsciiCase(code, "CN")) return u"zh-CN";
  if (EqualsIgnoringAsciiCase(code, "TW")) return u"zh-TW";
  std::string tag;
  for (char16_t c : code) {
    // A tag is ASCII; a NUL anywhere, or any other character, makes no valid name.
    if (c == 0 || c > 0x7F) throw std::invalid_argument("Invalid report sorting language");
    tag += static_cast<char>(c);
  }
  const std::string id = KnownLocaleId(tag);
  if (id.empty()) throw std::invalid_argument("Invalid report sorting language");
  return CanonicalTag(id, "Report sorting locale unavailable");
}

void CheckReportNameLength(std::u16string_view name) {
  if (name.size() > kMaxNameLength) throw std::length_error("Report name exceeds Windows comparison length");
}

// Both lengths are checked before the collator lookup, so an overlong name gives the length error
// even when the locale is bad too. Passing lengths explicitly is what lets text after an embedded
// NUL count.
int32_t CompareReportNames(std::u16string_view locale, std::u16string_view a, std::u16string_view b) {
  CheckReportNameLength(a);
  CheckReportNameLength(b);
  const UCollationResult r = ucol_strcoll(CollatorFor(locale), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace sarnovel::sessions
