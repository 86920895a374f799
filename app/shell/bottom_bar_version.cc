/*
 * Decides whether one version text is newer than another, as numbers of unlimited length when both
 * are digits, otherwise as text.
 */
#include "app/shell/bottom_bar_version.h"

#include <algorithm>

namespace sarnovel::shell {
namespace {

bool IsDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

std::u16string_view WithoutLeadingZeros(std::u16string_view digits) {
  const size_t first = digits.find_first_not_of(u'0');
  return first == std::u16string_view::npos ? std::u16string_view() : digits.substr(first);
}

}  // namespace

bool IsNewerVersion(std::u16string_view newest, std::u16string_view current) {
  if (IsDigits(newest) && IsDigits(current)) {
    const std::u16string_view a = WithoutLeadingZeros(newest), b = WithoutLeadingZeros(current);
    // Without leading zeros the longer number is greater, so nothing can overflow: "1000" beats
    // "205", while "0206" becomes "206" and is compared digit by digit.
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
  }
  return newest > current;
}

}  // namespace sarnovel::shell
