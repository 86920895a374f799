// Sorting report names in the order of the user's language, on ICU.
//
// Locale names are BCP-47 tags in ICU's canonical form ("zh-CN", "en"). Failures throw the
// standard exceptions with these texts: std::invalid_argument "Invalid report sorting
// language"; std::system_error (a Windows error number in the system category) "Report sorting
// locale unavailable", "Report regional setting unavailable" or "Report name comparison
// failed"; std::length_error "Report name exceeds Windows comparison length".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/base/environment.h"

namespace sarnovel::sessions {

// The locale to sort with for a UI language code: "CN" and "TW" (any case) stand for
// "zh-CN" and "zh-TW"; any other code must be a whole BCP-47 tag whose language (and region,
// when given) ICU knows, and comes back in canonical form. An empty code reads the user's
// setting from LC_ALL, LC_COLLATE, then LANG (codeset dropped; "C", "POSIX" or none give
// "en-US"), read through `env`. Never changes the process locale.
std::u16string ResolveReportSortLocale(std::u16string_view code, const Environment& env);

// -1, 0 or 1: the order of two names in the locale (tertiary strength: case counts). Texts are
// compared whole, embedded NULs included. Safe from any thread; collators are kept per locale.
int32_t CompareReportNames(std::u16string_view locale, std::u16string_view a, std::u16string_view b);

// Sort keys of a locale's order: comparing two keys bytewise (as std::string) gives the sign
// CompareReportNames gives for the names. Throws as CompareReportNames does.
class ReportNameKeys {
 public:
  explicit ReportNameKeys(std::u16string_view locale);
  std::string Key(std::u16string_view name) const;

 private:
  const void* collator_;
};

// Throws the length error for a name longer than 2147483647 units.
void CheckReportNameLength(std::u16string_view name);

}  // namespace sarnovel::sessions
