// Shell services for tests: answers what the test set and records what was asked.
#pragma once

#include <map>
#include <vector>

#include "app/ui/dialogs/shell_services.h"

namespace sarnovel::ui::testing {

// Installs itself as the current shell services for its lifetime. The destructor clears the
// pointer only if it still refers to this object, so a fake installed later stays in place.
class FakeShellServices : public IShellServices {
 public:
  FakeShellServices() { SetShellServices(this); }
  ~FakeShellServices() override {
    if (ShellServices() == this) SetShellServices(nullptr);
  }

  std::u16string GetCustomerServiceAddress(std::u16string_view key) override { return Lookup(service_addresses, key); }
  std::optional<UiLanguage> ResolveUiLanguage(std::u16string_view locale) override {
    // A chosen language wins over the locale table, whatever locale is asked for. Without one, an
    // unlisted locale gives nullopt.
    if (chosen_language) return chosen_language;
    auto it = languages.find(std::u16string(locale));
    if (it == languages.end()) return std::nullopt;
    return it->second;
  }
  std::u16string GetAboutPageAddress() override { return about_page; }
  std::u16string GetConfigText(std::u16string_view key) override { return Lookup(config, key); }
  void OpenCustomerService(std::u16string_view product_name, std::u16string_view key,
                           std::u16string_view app_centre_address) override {
    // The views are copied into strings, because the text behind them need not outlive the call.
    opened.push_back({std::u16string(product_name), std::u16string(key), std::u16string(app_centre_address)});
  }
  std::u16string GetSystemInfoText() override { return system_info; }
  SOUI::SDlgBaseWnd* GetMainDlg() override { return main_dlg; }

  std::map<std::u16string, std::u16string> service_addresses;
  std::map<std::u16string, UiLanguage> languages;  // by locale name
  std::optional<UiLanguage> chosen_language;
  std::u16string about_page;
  std::map<std::u16string, std::u16string> config;
  std::u16string system_info;
  // Not owned; the test must keep the dialog alive while it is set here.
  SOUI::SDlgBaseWnd* main_dlg = nullptr;
  struct Opened {
    std::u16string product_name, key, app_centre_address;
  };
  std::vector<Opened> opened;

 private:
  static std::u16string Lookup(const std::map<std::u16string, std::u16string>& m, std::u16string_view key) {
    // The map compares only whole strings, so the view is turned into one first. An unknown key
    // yields an empty text, the same as a key stored with an empty value.
    auto it = m.find(std::u16string(key));
    return it == m.end() ? std::u16string() : it->second;
  }
};

}  // namespace sarnovel::ui::testing
