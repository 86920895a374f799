/*
 * Start-up runs on messages the main window posts to itself: initialisation registers the window
 * and queues WM_CONTINUE_STARTUP, which OnUserMessage turns into RunStartupSequence, or goes
 * straight to WM_STARTUP_FINISHED when the UI probe is on. Menu clicks and menu commands are also
 * posted to the main window while it is alive. When StartUpdater answers true, at start-up or
 * after a manual check, close_without_prompt_ is set before WM_CLOSE is posted, so the close
 * handler can already read it. The most derived part starts the hot-plug module in OnInitDialog
 * and shuts it down in its destructor.
 */
#include "app/shell/caption_part.h"

#include <utility>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/online/app_update.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "app/shell/caption_menu.h"
#include "app/shell/hotplug.h"
#include "app/shell/language_choice.h"
#include "app/shell/main_window_messages.h"
#include "app/shell/tip_question.h"
#include "kit/host/shostwnd.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

// One shower serves every part in the process. The function-local static is built on first use, so
// it can be set at any time; while it is empty, ShowMainMenu opens the built-in menu.
std::function<void(SPartCaptionOvsSn&, SOUI::SWindow*)>& MenuShower() {
  static std::function<void(SPartCaptionOvsSn&, SOUI::SWindow*)> shower;
  return shower;
}

constexpr char16_t kUpdateGate[] = u"UpdateApp";

}  // namespace

SPartCaption::SPartCaption(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env, ShellDialogs dialogs)
    : SOUI::ISCtrlPartHandler(host, part), env_(env), dialogs_(std::move(dialogs)) {}

// Missing product facts do not stop the call: the updater then receives an empty address.
// OnCommand rules that case out before a manual check, while the start-up check passes it on.
bool SPartCaption::StartUpdater(HWND owner, bool manual, bool throttle) {
  const std::optional<ProductFacts> facts = LoadProductFacts(env_);
  const std::u16string base_url = facts ? facts->app_service_base_url : std::u16string();
  if (dialogs_.start_updater) return dialogs_.start_updater(owner, base_url, manual, throttle);
  CBLLAppUpdate update(env_);
  return update.StartUpdater(owner, base_url, manual, throttle);
}

HWND SPartCaption::MainHwnd() const { return GetHost() ? GetHost()->GetHwnd() : nullptr; }

HWND SPartCaption::OwnerWindow() const {
  const HWND main = MainHwnd();
  if (main != nullptr && pw::IsWindow(main)) return main;
  return ParentWindowRegistry::Instance().GetOwnerWindow();
}

void SPartCaption::OnInitDialog(UINT, WPARAM, LPARAM) {}

void SPartCaption::OnCommand(UINT code, UINT id, LPARAM) {
  if (code != 0 || id != 4) return;
  // Without the update service's address a manual check could only end silently.
  const std::optional<ProductFacts> facts = LoadProductFacts(env_);
  if (!facts || facts->app_service_base_url.empty()) {
    LogDiagnosticEvent(1, "shell.update_service_unset", "");
    TellAddressUnset(dialogs_.ask_tip);
    return;
  }
  const HWND owner = ParentWindowRegistry::Instance().GetOwnerWindow();
  // True means the updater wants the program gone. The flag goes first and the close is posted, so
  // this handler returns before WM_CLOSE is dealt with.
  if (StartUpdater(owner, /*manual=*/true, /*throttle=*/false)) {
    close_without_prompt_ = true;
    pw::PostMessageW(MainHwnd(), pw::WM_CLOSE, 0, 0);
  }
}

LRESULT SPartCaption::OnUserMessage(UINT msg, WPARAM, LPARAM) {
  // Everything else goes on to the kit (its own layout message among them).
  if (msg != WM_CONTINUE_STARTUP) return 0;
  SetMsgHandled(true);
  RunStartupSequence();
  return 0;
}

LRESULT SPartCaption::RunStartupSequence() {
  const HWND main = MainHwnd();
  // The gate stays false if the updater asks for an exit, so WM_STARTUP_FINISHED is not posted on
  // that path. Otherwise it turns true below, and the message goes out only if every entry in the
  // map is true.
  startup_gates_[kUpdateGate] = false;
  pw::ShowWindow(main, pw::SW_SHOWNORMAL);
  if (StartUpdater(pw::GetDesktopWindow(), /*manual=*/false, /*throttle=*/true)) {
    close_without_prompt_ = true;
    pw::PostMessageW(main, pw::WM_CLOSE, 0, 0);
  } else {
    startup_gates_[kUpdateGate] = true;
    bool all_done = true;
    for (const auto& [name, done] : startup_gates_) all_done = all_done && done;
    if (all_done) pw::PostMessageW(main, WM_STARTUP_FINISHED, 0, 0);
  }
  // Dialogs opened meanwhile (the updater's) stay above the window just shown.
  const auto& dialogs = ParentWindowRegistry::Instance().dialogs();
  // Walked from the last entry to the first, so the front entry is raised last: with A, B, C the
  // calls go C, B, A. The flags make the zero position and size ignored.
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    pw::SetWindowPos((*it)->GetHwnd(), pw::HWND_TOPMOST, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  }
  return 0;
}

int SPartCaption::ConfirmCloseProgram(bool close_without_prompt, HWND owner) {
  if (close_without_prompt) return 1;
  // Only a confirmed question reaches the hot-plug notification; the early return above skips it.
  const int result = dialogs_.ask_tip({owner, u"提示", u"确定", u"取消", u"是否关闭客户端?"});
  if (result == 1) NotifyHotPlug(HotPlugModuleSlot(), 6);
  return result;
}

SPartCaptionOvs::SPartCaptionOvs(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env,
                                 ShellDialogs dialogs)
    : SPartCaption(host, part, env, std::move(dialogs)) {
  // Set in the body because a base class's member cannot appear in this initializer list.
  menu_resource_ = u"SMENUEX:menu_caption_ovs";
}

SPartCaptionOvsSn::SPartCaptionOvsSn(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env,
                                     ShellDialogs dialogs)
    : SPartCaptionOvs(host, part, env, std::move(dialogs)) {}

SPartCaptionOvsSn::~SPartCaptionOvsSn() {
  ShutdownHotPlug(HotPlugModuleSlot());
  // The click handler captures `this`, so it has to be detached before the part is gone. The
  // button is looked up again from its handle because a new layout may have removed it; -1 means
  // nothing was subscribed.
  SOUI::SWindow* button = SOUI::SWindow::FromSwnd(menu_button_);
  if (button != nullptr && menu_subscription_ >= 0) button->UnsubscribeEvent(menu_subscription_);
}

void SPartCaptionOvsSn::OnInitDialog(UINT, WPARAM, LPARAM) {
  const HWND main = MainHwnd();
  if (GetHost() == nullptr || main == nullptr) return;
  ParentWindowRegistry& registry = ParentWindowRegistry::Instance();
  registry.AddWindow(main);
  registry.main_window = main;
  MainThreadDispatcher::Instance().SetTargetWindow(main);
  if (SOUI::SWindow* part = GetPartWindow()) {
    SOUI::SWindow* button = part->FindChildByName(u"btn_menu");
    SOUI::SWindow* title = part->FindChildByName(u"text_title");
    menu_button_ = button != nullptr ? button->GetSwnd() : 0;
    title_text_ = title != nullptr ? title->GetSwnd() : 0;
    // The check on the stored id keeps a second initialisation from subscribing twice and running
    // the handler twice per click.
    if (button != nullptr && menu_subscription_ < 0) {
      menu_subscription_ = button->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs*) { return OnMenuButton(); });
    }
    if (title != nullptr) {
      title->SetWindowText(PRODUCT_DISPLAY_NAME);
      pw::SetWindowTextW(main, PRODUCT_DISPLAY_NAME);
    }
  }
  // Posted, not sent, so the hot-plug start and its first notification below are done before
  // either message is handled.
  pw::PostMessageW(main, env_.UiProbeOn() ? WM_STARTUP_FINISHED : WM_CONTINUE_STARTUP, 0, 0);
  StartHotPlug(HotPlugModuleSlot(), GetConfigIniPath(env_), env_.ProgramFolder());
  NotifyHotPlug(HotPlugModuleSlot(), 0);
}

void SPartCaptionOvsSn::OnCommand(UINT code, UINT id, LPARAM lparam) {
  const HWND main = MainHwnd();
  // While the main window is alive, every positive id with code 0 goes to it, including id 4; the
  // base class's own update check is reached only when this test fails.
  if (code == 0 && id > 0 && main != nullptr && pw::IsWindow(main)) {
    SetMsgHandled(true);
    pw::PostMessageW(main, WM_CAPTION_MENU_COMMAND, id, 0);
    return;
  }
  SPartCaptionOvs::OnCommand(code, id, lparam);
}

bool SPartCaptionOvsSn::OnMenuButton() {
  const HWND main = MainHwnd();
  // Posting lets the button's event finish before the menu opens.
  if (main != nullptr && pw::IsWindow(main)) pw::PostMessageW(main, WM_SHOW_CAPTION_MENU, 0, 0);
  return true;
}

void SPartCaptionOvsSn::ShowMainMenu(SOUI::SWindow* menu_button) {
  if (MenuShower()) {
    MenuShower()(*this, menu_button);
    return;
  }
  ShowCaptionMenu(*this, menu_button);
}

void SPartCaptionOvsSn::SetMainMenuShower(std::function<void(SPartCaptionOvsSn&, SOUI::SWindow*)> shower) {
  MenuShower() = std::move(shower);
}

}  // namespace sarnovel::shell
