// The program's own translations for the command-line tools: the language of the user's locale
// (LC_ALL, LC_MESSAGES, LANG, as the window picks it), read from the language packages the
// program carries. Chinese, the texts' source language, needs no package; a locale the program
// has no language for gets English, as the window does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sarnovel::tools {

// The contexts of the texts the tools print: the junk report's category names, the duplicate
// groups' caption and the tools' own messages; the large-file report's type names.
inline constexpr std::u16string_view kReportContext = u"";
inline constexpr std::u16string_view kLargeReportContext = u"report_large";

class ToolTexts {
 public:
  // The language of `locale` ("de-DE", as platform::UserLocaleNameFrom gives it).
  explicit ToolTexts(std::u16string_view locale);
  // The language of the process environment's locale.
  static ToolTexts ForUserLocale();
  ToolTexts(ToolTexts&&) noexcept;
  ~ToolTexts();

  // The translation of a source text of the program's catalogue in the translation context the
  // program asks it with; the source itself when the language has none. The same source may be
  // translated differently in another context, and a context it is not in has no translation.
  std::u16string Tr(std::u16string_view source, std::u16string_view context) const;
  // Tr's result as UTF-8, for printing.
  std::string TrUtf8(std::u16string_view source, std::u16string_view context) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sarnovel::tools
