// Helpers of the program's web requests: parameter lists as JSON object texts, the user's
// region and display language, bounded copies and formats.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/foundation/base/environment.h"
#include "platform/os/mutex.h"

namespace sarnovel {

// Pairs in insertion order; a key may repeat.
using RequestParams = std::vector<std::pair<std::u16string, std::u16string>>;

// One compact JSON object of string members in key order (a repeated key keeps its last
// value); "null" for an empty list.
std::u16string JsonParamsToText(const RequestParams& params);
// The ISO 4217 code of the region named by LC_ALL, LC_MONETARY or LANG of an environment (the
// first set; zh_CN gives "CNY"), from ICU; empty when none names a region. Kept once a code is
// found: the region does not change while the program runs. Whoever builds the requests holds
// one over its own environment.
class RegionCurrency {
 public:
  explicit RegionCurrency(const Environment& env) : env_(env) {}
  std::u16string Code();

 private:
  const Environment& env_;
  platform::Mutex mu_;
  std::u16string code_ GUARDED_BY(mu_);
};

// Appends ("from_where", the region's currency code) and ("show_lang", language) when the
// language is not empty. The code may be empty.
void AppendRegionParams(const std::u16string& language, RequestParams& params, RegionCurrency& region);

// Copies at most 259 units and always terminates.
void CopyToMaxPathBuffer(char16_t destination[260], const char16_t* source);
// Characters written, or -1 when the format fails or the text with its terminator does not
// fit (the buffer then holds a terminated prefix); never writes past the buffer.
int FormatToBuffer32(char destination[32], const char* format, ...) __attribute__((format(printf, 2, 3)));
int VFormatToBuffer(char* destination, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int64_t CurrentTimeSeconds();

}  // namespace sarnovel
