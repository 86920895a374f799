/*
 * Turns formats, counts and engine statuses into strings for the scan and clean flows. Formats are
 * looked up with their placeholders still in them and filled afterwards, so one translation serves
 * all values. Status codes bypass translation, which keeps them the same in every language.
 */
#include "app/content/flow_texts.h"

#include "kit/app/application.h"
#include "sarnovel_core.h"

namespace sarnovel::content {

std::u16string Translate(std::u16string_view source) {
  if (source.empty()) return {};
  const SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? app->tr(source, u"content_host") : std::u16string(source);
}

std::u16string FormatTranslated(std::u16string_view source, std::initializer_list<std::u16string> args) {
  std::u16string text = Translate(source);
  size_t from = 0;
  for (const std::u16string& arg : args) {
    size_t at = from;
    // A '%' not followed by 'd' or 's' is literal text, so the search steps past it.
    while ((at = text.find(u'%', at)) != std::u16string::npos && at + 1 < text.size() && text[at + 1] != u'd' &&
           text[at + 1] != u's') {
      ++at;
    }
    // With no placeholder left, the remaining arguments are dropped.
    if (at == std::u16string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, arg);
    // Resuming after the inserted text keeps a "%s" inside an argument from being filled by the
    // next one. For "%d/%d" with 3 and 7, the second search starts at index 1.
    from = at + arg.size();
  }
  return text;
}

std::u16string NumberText(uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::string StatusCodeText(uint32_t status) {
  switch (status) {
    case SN_OK:
      return "ok";
    case SN_INVALID_ARGUMENT:
      return "invalid_argument";
    case SN_BUFFER_TOO_SMALL:
      return "buffer_too_small";
    case SN_FAILURE:
      return "failure";
    case SN_INDEX_OUT_OF_RANGE:
      return "index_out_of_range";
    case SN_CANCELLED:
      return "cancelled";
    case SN_WRONG_STATE:
      return "wrong_state";
    case SN_BUSY:
      return "busy";
    default:
      return "unknown_" + std::to_string(status);
  }
}

std::optional<std::u16string> ShortOfDescriptorsText(const std::optional<platform::DescriptorRoom>& at_start,
                                                     FailedRun run) {
  if (!at_start) return std::nullopt;
  // The limit cannot be raised from inside the program: a clean's remedy is for the next one, as
  // its report may be gone by then.
  const char16_t* text = run == FailedRun::kScan
                             ? u"打开文件数的上限为 %s，扫描开始时只有 %s 个可用，可能过少。请提高该上限后重新扫描。"
                             : u"打开文件数的上限为 %s，清理开始时只有 %s 个可用，可能过少。请在下次清理前提高该上限。";
  // Placeholders fill by position, so a translation must name the limit before the free count.
  return FormatTranslated(text, {NumberText(uint64_t(at_start->limit)), NumberText(uint64_t(at_start->free))});
}

}  // namespace sarnovel::content
