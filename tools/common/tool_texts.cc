/*
 * Looks up translations for the tools' messages in the language packages compiled into the
 * program. The constructor maps a locale to a language, finds that language's package in the
 * resource bundle and loads it once; Tr then queries it. If a step yields nothing, the language
 * stays null and Tr hands back the source text, so a missing package is not an error.
 */
#include "tools/common/tool_texts.h"

#include <cstdlib>
#include <string>

#include "app/shell/language_tables.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_bundle.h"
#include "kit/translator/translator.h"
#include "platform/sys/locale_name.h"
#include "platform/text/utf.h"

// The program's compiled-in resources, language packages among them.
const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::tools {
namespace {

bool IsProgramPackage(const KitResourceEntry& entry, std::string_view code) {
  const std::string_view type(entry.type);
  return type.size() == 4 && (type == "LANG" || type == "lang") && std::string_view(entry.name) == code;
}

}  // namespace

// Defined here, so the header needs no translator types.
struct ToolTexts::State {
  SOUI::CAutoRefPtr<SOUI::ILanguage> language;  // null: the source texts stand
};

ToolTexts::ToolTexts(std::u16string_view locale) : state_(std::make_unique<State>()) {
  const shell::UiLanguageEntry& row = shell::MapLocaleToLanguage(locale.empty() ? u"en-US" : locale);
  if (row.translationCode.empty()) return;  // Simplified Chinese: the source language
  const std::string code = platform::Utf16ToUtf8Lossless(row.translationCode);
  const KitResourceBundle* bundle = brevalo_ui_bundle();
  SOUI::CAutoRefPtr<SOUI::ITranslatorMgr> manager = SOUI::CreateTranslatorMgr();
  // The first matching package decides: if it fails to load, no other is tried. The language is
  // stored only after LoadDocument succeeds, so Tr does not meet one that failed to load.
  for (uint32_t i = 0; bundle != nullptr && i < bundle->entry_count; ++i) {
    const KitResourceEntry& entry = bundle->entries[i];
    if (!IsProgramPackage(entry, code)) continue;
    SOUI::CAutoRefPtr<SOUI::ILanguage> language = manager->CreateLanguage();
    if (language && language->LoadDocument(std::string(entry.data, entry.size), "LANG:" + code))
      state_->language = language;
    break;
  }
}

ToolTexts ToolTexts::ForUserLocale() {
  return ToolTexts(platform::UserLocaleNameFrom([](const char* name) { return std::getenv(name); }));
}

// Defaulted here because unique_ptr needs the complete State to destroy it.
ToolTexts::ToolTexts(ToolTexts&&) noexcept = default;
ToolTexts::~ToolTexts() = default;

// A moved-from object has a null state_, so it too returns the source unchanged.
std::u16string ToolTexts::Tr(std::u16string_view source, std::u16string_view context) const {
  if (!state_ || !state_->language || source.empty()) return std::u16string(source);
  const std::optional<SOUI::SStringW> text = state_->language->tr(source, context);
  return text ? std::u16string(*text) : std::u16string(source);
}

std::string ToolTexts::TrUtf8(std::u16string_view source, std::u16string_view context) const {
  return platform::Utf16ToUtf8Lossless(Tr(source, context));
}

}  // namespace sarnovel::tools
