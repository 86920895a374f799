// What the program's windows and dialogs ask of the application shell: the main window, the
// user-interface language and the values of the shell's configuration. The shell installs its
// implementation at start-up, before any window that asks exists. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace SOUI {
class SDlgBaseWnd;
}

namespace sarnovel::ui {

// One entry of the program's language table.
struct UiLanguage {
  int32_t id = 0;  // 53 Simplified Chinese, 54 Traditional Chinese, …
  std::u16string code;
};

class IShellServices {
 public:
  virtual ~IShellServices() = default;

  // The customer-service page for `key` ("pc_button"); empty when there is none.
  virtual std::u16string GetCustomerServiceAddress(std::u16string_view key) = 0;
  // The user's recorded choice, else the entry `locale` maps to; none when neither exists.
  virtual std::optional<UiLanguage> ResolveUiLanguage(std::u16string_view locale) = 0;
  // Empty when there is none.
  virtual std::u16string GetAboutPageAddress() = 0;
  // The configuration's text for `key`, empty when unset.
  virtual std::u16string GetConfigText(std::u16string_view key) = 0;
  // Opens the customer-service page the configuration names for `key`.
  virtual void OpenCustomerService(std::u16string_view product_name, std::u16string_view key,
                                   std::u16string_view app_centre_address) = 0;
  // Empty when there is none.
  virtual std::u16string GetSystemInfoText() = 0;
  // The main window, created on the first call. Callers treat null as "no main window".
  virtual SOUI::SDlgBaseWnd* GetMainDlg() = 0;
};

// The installed services; null before the shell installs them (and after it clears them).
IShellServices* ShellServices();
void SetShellServices(IShellServices* services);

}  // namespace sarnovel::ui
