// The shell's answers to the program's windows (app/ui/dialogs/shell_services.h): the main window, the
// interface language, and the [Online] settings of config.ini. UI thread only.
#pragma once

#include "app/foundation/base/environment.h"
#include "app/ui/dialogs/shell_services.h"

namespace sarnovel::shell {

// [Online] keys: "pc_button" reads CustomerServiceUrl, the about page AboutPageUrl, the system
// text SystemInfoText; any other key is read by its own name.
class ShellServicesImpl : public ui::IShellServices {
 public:
  // The settings are read from the configuration root of `env`, which must outlive this.
  explicit ShellServicesImpl(const Environment& env) : env_(env) {}

  std::u16string GetCustomerServiceAddress(std::u16string_view key) override;
  std::optional<ui::UiLanguage> ResolveUiLanguage(std::u16string_view locale) override;
  std::u16string GetAboutPageAddress() override;
  std::u16string GetConfigText(std::u16string_view key) override;
  // Opens the address for `key` in the user's browser (http and https only); nothing when unset.
  void OpenCustomerService(std::u16string_view product_name, std::u16string_view key,
                           std::u16string_view app_centre_address) override;
  std::u16string GetSystemInfoText() override;
  SOUI::SDlgBaseWnd* GetMainDlg() override;

 private:
  std::u16string OnlineSetting(std::u16string_view key) const;

  const Environment& env_;
};

}  // namespace sarnovel::shell
