/*
 * Answers the windows' questions from the environment given at construction. The text and address
 * getters go through OnlineSetting, which sets up a new ini reader for each call, so this class
 * keeps no setting between calls. The language and the main window come from the shell's free
 * functions.
 */
#include "app/shell/shell_services.h"

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/file_ini.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "app/shell/language_bootstrap.h"
#include "app/shell/main_window.h"
#include "platform/text/utf.h"
#include "platform/win/shell.h"
#include "platform/win/window.h"

namespace sarnovel::shell {

// A missing path, an empty key and an absent setting all give an empty text, so callers cannot
// tell them apart.
std::u16string ShellServicesImpl::OnlineSetting(std::u16string_view key) const {
  const std::u16string path = GetConfigIniPath(env_);
  if (path.empty() || key.empty()) return {};
  CFileIni ini;
  ini.SetFile(path);
  ini.SetSection(kOnlineSection);
  return ini.GetString(std::u16string(key), u"");
}

std::u16string ShellServicesImpl::GetCustomerServiceAddress(std::u16string_view key) {
  return OnlineSetting(key == u"pc_button" ? u"CustomerServiceUrl" : key);
}

std::optional<ui::UiLanguage> ShellServicesImpl::ResolveUiLanguage(std::u16string_view locale) {
  // The shell:: is needed: the bare name would find this member function, which hides the free
  // one.
  const UiLanguageEntry* row = shell::ResolveUiLanguage(env_, locale);
  if (row == nullptr) return std::nullopt;
  return ui::UiLanguage{row->id, std::u16string(row->code)};
}

std::u16string ShellServicesImpl::GetAboutPageAddress() { return OnlineSetting(u"AboutPageUrl"); }

std::u16string ShellServicesImpl::GetConfigText(std::u16string_view key) { return OnlineSetting(key); }

void ShellServicesImpl::OpenCustomerService(std::u16string_view, std::u16string_view key, std::u16string_view) {
  const std::u16string address = GetCustomerServiceAddress(key);
  if (address.empty()) {
    // Level 1 with the key alone, enough to find the setting to fill in.
    LogDiagnosticEvent(1, "shell.customer_service_unset", "key=" + platform::Utf16ToUtf8Display(key));
    return;
  }
  platform::ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, platform::SW_SHOWNORMAL);
}

std::u16string ShellServicesImpl::GetSystemInfoText() { return OnlineSetting(u"SystemInfoText"); }

// Qualified for the same reason as ResolveUiLanguage above.
SOUI::SDlgBaseWnd* ShellServicesImpl::GetMainDlg() { return shell::GetMainDlg(env_); }

}  // namespace sarnovel::shell
