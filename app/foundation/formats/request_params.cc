/*
 * Builds the pieces of a web request: parameters as JSON text, the currency code of the user's
 * region, and bounded text copies and formats. The region travels from the locale variables
 * through LocaleName and CurrencyOf into RegionCurrency, which keeps the code under its mutex.
 */
#include "app/foundation/formats/request_params.h"

#include <unicode/ucurr.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/json_node.h"

namespace sarnovel {
namespace {

// "zh_CN.UTF-8@euro" -> "zh_CN"; empty for the C locale or when nothing is set.
std::string LocaleName(const Environment& env) {
  for (const char* name : {"LC_ALL", "LC_MONETARY", "LANG"}) {
    const std::optional<std::string> v = env.Variable(name);
    if (!v) continue;
    const std::string_view text(*v);
    std::string locale(text.substr(0, text.find_first_of(".@")));
    // C or POSIX ends the search with no region; later variables are not consulted.
    if (locale == "C" || locale == "POSIX") locale.clear();
    return locale;
  }
  return {};
}

std::u16string CurrencyOf(const std::string& locale) {
  // Without a region ICU would guess one from the language; a guess is not the user's region.
  if (locale.find('_') == std::string::npos) return {};
  UErrorCode status = U_ZERO_ERROR;
  UChar code[8] = {};
  const int32_t n = ucurr_forLocale(locale.c_str(), code, 7, &status);
  // A default-locale warning is refused too, since the code would then not come from the named
  // region.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0 || n >= 7) return {};
  return std::u16string(code, code + n);
}

}  // namespace

std::u16string JsonParamsToText(const RequestParams& params) {
  JsonNode node;
  for (const auto& [key, value] : params) node.SetString(WideToUtf8(key), WideToUtf8(value));
  // With no pairs nothing was set on the node, which then prints as null.
  return JsonToWideString(node.value());
}

std::u16string RegionCurrency::Code() {
  platform::MutexLock lock(mu_);
  // An empty result is not kept, so the lookup runs again on the next call.
  if (code_.empty()) code_ = CurrencyOf(LocaleName(env_));
  return code_;
}

void AppendRegionParams(const std::u16string& language, RequestParams& params, RegionCurrency& region) {
  // Asked before the language check, so the code is looked up even when nothing is appended.
  const std::u16string code = region.Code();
  if (language.empty()) return;
  params.emplace_back(u"from_where", code);
  params.emplace_back(u"show_lang", language);
}

void CopyToMaxPathBuffer(char16_t destination[260], const char16_t* source) {
  size_t i = 0;
  // A null source gives an empty text; index 258 is the last one copied, leaving 259 for the
  // terminator.
  for (; source != nullptr && i < 259 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}

int VFormatToBuffer(char* destination, size_t size, const char* format, va_list args) {
  if (destination == nullptr || size == 0) return -1;
  const int n = std::vsnprintf(destination, size, format, args);
  if (n < 0) {
    destination[0] = 0;
    return -1;
  }
  // vsnprintf returns the length the whole text needs: 32 characters for a 32-byte buffer give n =
  // 32, hence -1, with 31 of them stored.
  return static_cast<size_t>(n) < size ? n : -1;
}

int FormatToBuffer32(char destination[32], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = VFormatToBuffer(destination, 32, format, args);
  va_end(args);
  return n;
}

int64_t CurrentTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace sarnovel
