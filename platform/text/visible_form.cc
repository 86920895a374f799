#include "platform/text/visible_form.h"

#include <algorithm>

namespace sarnovel::platform {

std::u16string VisibleForm(std::u16string_view text) {
  // Every character of the set is in the BMP: a surrogate unit is never one of them.
  if (std::none_of(text.begin(), text.end(), [](char16_t c) { return ActsOnTheText(c); })) return std::u16string(text);
  std::u16string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!ActsOnTheText(c)) {
      shown += c;
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      continue;  // one break, one mark: the LF that follows draws it
    } else {
      shown += c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' ? kBreakMark : kControlMark;
    }
  }
  return shown;
}

}  // namespace sarnovel::platform
