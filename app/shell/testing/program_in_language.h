// Test support for the tests of the shipped layouts and translations: the program at start-up in
// one language (its packages installed by the language bootstrap), a layout of the bundle built
// headless in a window of a given size, and the scales and languages they run through.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/language_bootstrap.h"
#include "app/shell/language_tables.h"
#include "app/shell/testing/program_application.h"
#include "app/shell/testing/settings_roots.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "platform/win/window.h"

namespace sarnovel::shell::testing {

inline constexpr int kScales[] = {100, 150, 200};

inline std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

// Start-up's resources for a user who chose `row`: the program's controls and bundle, the
// maker's module, the named values, skins and global definitions, then the language bootstrap.
// The settings roots come first and go last, around the application.
class ProgramInLanguage : private SettingsRoots, public ProgramApplication {
 public:
  explicit ProgramInLanguage(const UiLanguageEntry& row)
      : ProgramApplication(u"TranslationsTestHost", /*with_translator=*/true) {
    tree().Write("config/OvBrevaloTessin/config.ini",
                 Utf16LeFile(u"[LangConfig]\r\nUserSelectLang=" + std::u16string(row.code) + u"\r\n"));
    bootstrapped_ = BootstrapUiLanguage(env());
  }
  ~ProgramInLanguage() { kit::test::RunUntilIdle(); }
  using SettingsRoots::env;

  bool bootstrapped() const { return bootstrapped_; }
  SOUI::ITranslatorMgr& translator() { return *app_->GetTranslator(); }
  SOUI::SApplication& app() { return *app_; }
  SOUI::IRenderFactory& render() { return *render_; }

 private:
  bool bootstrapped_ = false;
};

// Sizes in the program's unit: dp, grown by the scale as the program starts with.
class ProgramUnitScope {
 public:
  ProgramUnitScope() : old_(SOUI::GetDefaultUnit()) { SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp); }
  ~ProgramUnitScope() { SOUI::SetDefaultUnit(old_); }

 private:
  SOUI::LayoutUnit old_;
};

// The rows of the table a user can choose a language by (Chinese, the source, and the 18 translations).
inline std::vector<const UiLanguageEntry*> ChoosableLanguages() {
  std::vector<const UiLanguageEntry*> out;
  for (const UiLanguageEntry& row : UiLanguageTable())
    if (!row.code.empty()) out.push_back(&row);
  return out;
}

// A layout of the bundle built headless in a window of the given size (0: the layout's own).
// Without `paints` the window only lays out (a message-only window: no picture to make).
inline std::unique_ptr<SOUI::SHostWnd> Build(SOUI::SApplication& app, std::u16string_view id, int width, int height,
                                             bool paints = true) {
  namespace pw = sarnovel::platform;
  SOUI::SXmlDoc doc;
  if (!app.LoadXmlDocment(&doc, id)) {
    ADD_FAILURE() << "no layout " << SOUI::U8(id);
    return nullptr;
  }
  pugi::xml_node root = doc.doc().document_element();
  const bool window = std::string_view(root.name()) == "SOUI";
  auto host = std::make_unique<SOUI::SHostWnd>(window ? SOUI::SStringW(id) : SOUI::SStringW());
  if (!host->Create(paints ? nullptr : pw::HWND_MESSAGE, 0, 0, width, height)) {
    ADD_FAILURE() << "cannot build " << SOUI::U8(id);
    return nullptr;
  }
  if (!window) {
    if (std::string_view(root.name()) == "include") {
      host->GetRoot()->CreateChildren(root);
    } else {
      pugi::xml_document wrap;
      wrap.append_child("wrap").append_copy(root);
      host->GetRoot()->CreateChildren(wrap.document_element());
    }
  }
  pw::ShowWindow(host->GetHwnd(), pw::SW_SHOWNA);
  kit::test::RunUntilIdle();
  return host;
}

}  // namespace sarnovel::shell::testing
