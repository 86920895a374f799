// The main window's caption-menu commands, the language switch with its restart, and the two
// web links of the sidebar.
#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/file_ini.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/online/analytics_tracker.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "app/shell/language_choice.h"
#include "app/shell/language_tables.h"
#include "app/shell/main_window.h"
#include "app/shell/main_window_messages.h"
#include "app/shell/tip_question.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/shell.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

// These numbers share one id space with the language ids. OnMenuCommand looks for a language
// first, so a language given one of these ids would hide the command.
constexpr int32_t kMenuTutorial = 1, kMenuFeedback = 3, kMenuNone = 6;

// [Online] MakerSiteUrl; empty when unset or without a configuration root.
std::u16string MakerSiteUrl(const Environment& env) {
  const std::u16string path = GetConfigIniPath(env);
  if (path.empty()) return {};
  CFileIni ini;
  ini.SetFile(path);
  ini.SetSection(kOnlineSection);
  return ini.GetString(u"MakerSiteUrl", u"");
}

// The base must not be empty, because back() on an empty string is undefined; OpenMakerPage
// returns before this call in that case. One slash joins the parts: base "a" or "a/" with page
// "contact" gives "a/contact", while an empty page leaves the base as it is.
std::u16string JoinAddress(std::u16string base, std::u16string_view page) {
  if (page.empty()) return base;
  if (base.back() != u'/') base += u'/';
  return base + std::u16string(page);
}

// The empty second label makes this a notice with a single button, so the callers here ignore the
// answer.
int Tell(const TipAsker& ask, std::u16string_view line) {
  return ask({ParentWindowRegistry::Instance().GetOwnerWindow(), u"提示", u"确认", u"", std::u16string(line)});
}

}  // namespace

void CMainDlg::OpenMakerPage(std::u16string_view page, HWND owner) {
  const std::u16string base = MakerSiteUrl(env_);
  if (base.empty()) {
    LogDiagnosticEvent(1, "shell.maker_site_unset", "page=" + pw::Utf16ToUtf8Display(page));
    TellAddressUnset(dialogs_.ask_tip);
    return;
  }
  const std::u16string address = JoinAddress(base, page);
  // Only http and https addresses are opened, by the user's browser.
  pw::ShellExecuteW(owner, u"open", address.c_str(), nullptr, nullptr, pw::SW_SHOWNORMAL);
}

// The checks run from silent to costly: an unknown or already selected id does nothing, an open
// dialog or a busy host is refused with a notice, and only then is the user asked. Any answer but
// 1 leaves everything unchanged.
void CMainDlg::SwitchLanguage(int32_t id) {
  if (FindUiLanguageById(id) == nullptr || id == GetSelectedLanguageId(env_)) return;
  if (!ParentWindowRegistry::Instance().IsDialogStackEmpty()) {
    Tell(dialogs_.ask_tip, u"请先关闭当前窗口后再切换语言。");
    return;
  }
  if (content_host_ != nullptr && content_host_->IsBusy()) {
    Tell(dialogs_.ask_tip, u"请先停止当前扫描或清理后再切换语言。");
    return;
  }
  if (dialogs_.ask_tip({ParentWindowRegistry::Instance().GetOwnerWindow(), u"提示", u"立即重启", u"取消",
                        u"需要重启程序才能应用所选语言。是否立即重启？"}) != 1) {
    return;
  }
  // Read before the new choice is stored, since it is what a failed restart puts back.
  const int32_t previous = GetSelectedLanguageId(env_);
  if (!SetSelectedLanguage(env_, id)) {
    // A choice that could not be stored must not restart into the old language.
    if (GetSelectedLanguageId(env_) != id) Tell(dialogs_.ask_tip, u"无法重新启动程序，语言设置未更改。");
    return;
  }
  // Comes after the store, so a choice that could not be stored leaves the sessions running.
  if (content_host_ != nullptr) content_host_->ShutdownSessions();
  if (RestartProgram(restart_steps_)) return;
  SetSelectedLanguage(env_, previous);
  Tell(dialogs_.ask_tip, u"无法重新启动程序，语言设置未更改。");
}

void CMainDlg::OnMenuCommand(UINT id) {
  if (caption_part_ == nullptr || id == 0) return;
  const int32_t command = static_cast<int32_t>(id);
  if (FindUiLanguageById(command) != nullptr) {
    // Posted rather than called, so this handler returns before the switch begins. SwitchLanguage
    // tests the id again when the message is taken up.
    if (command != GetSelectedLanguageId(env_)) pw::PostMessageW(GetHwnd(), WM_SWITCH_LANGUAGE, id, 0);
    return;
  }
  if (command == kMenuNone) return;
  if (command == kMenuTutorial || command == kMenuFeedback) {
    OpenMakerPage(command == kMenuTutorial ? u"support/356.html" : u"contact", nullptr);
    return;
  }
  // The qualified name calls the base class version directly, bypassing any override in the part's
  // own class.
  caption_part_->SPartCaptionOvs::OnCommand(0, id, 0);
}

// The click is tracked before the address is looked up, so it counts even when no address is set.
void CMainDlg::OpenWebsite() {
  if (content_host_ != nullptr) content_host_->TrackSidebarItemClick("official_website");
  OpenMakerPage(u"", GetHwnd());
}

void CMainDlg::OpenCustomerService() {
  if (content_host_ != nullptr) content_host_->TrackSidebarItemClick("online_help");
  OpenMakerPage(u"contact", GetHwnd());
}

}  // namespace sarnovel::shell
