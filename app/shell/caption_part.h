// The caption part: the handler behind the main window's "part_caption". It titles the main
// window, registers it with the parent-window registry and the UI-thread dispatcher, wires the
// menu button, starts the hot-plug plug-in, carries start-up on (a silent update check, then
// WM_STARTUP_FINISHED), forwards its menu's commands to the main window, runs the manual
// update check and asks before the program closes. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/shell/tip_question.h"
#include "app/ui/dialogs/ctrl_part.h"
#include "platform/win/win_types.h"

namespace sarnovel::shell {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RECT;
using platform::UINT;
using platform::UINT_PTR;
using platform::WPARAM;

// The update launcher's call: (owner, service address, manual, throttle) -> the updater asked
// the program to exit.
using Updater = std::function<bool(HWND owner, const std::u16string& base_url, bool manual, bool throttle)>;

// The dialogs the main window and its caption open: its questions and the update launcher.
struct ShellDialogs {
  TipAsker ask_tip = &AskTip;
  Updater start_updater;  // null: the program's updater (CBLLAppUpdate)
};

class SPartCaption : public SOUI::ISCtrlPartHandler {
 public:
  // `env` (the window's; it outlives the part) gives the probe switches and the settings file.
  SPartCaption(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env, ShellDialogs dialogs = {});
  ~SPartCaption() override = default;

  void OnInitDialog(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnCommand(UINT code, UINT id, LPARAM lparam) override;
  LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnCopyData(WPARAM, LPARAM) override {}
  void OnTimer(UINT_PTR) override {}

  virtual bool OnMenuButton() { return true; }
  virtual LRESULT RunStartupSequence();

  // 1 means "close"; closeWithoutPrompt answers 1 without asking.
  int ConfirmCloseProgram(bool close_without_prompt, HWND owner);
  // The main window when it is a live window, else the registry's owner window.
  HWND OwnerWindow() const;
  HWND MainHwnd() const;
  bool close_without_prompt() const { return close_without_prompt_; }
  const std::u16string& menu_resource() const { return menu_resource_; }
  const Environment& env() const { return env_; }

 protected:
  bool StartUpdater(HWND owner, bool manual, bool throttle);

  const Environment& env_;
  const ShellDialogs dialogs_;
  // Handles, not pointers: the caption's layout may be replaced while the part lives.
  SOUI::SWND title_text_ = 0;
  SOUI::SWND menu_button_ = 0;
  std::u16string menu_resource_ = u"SMENUEX:menu";
  bool close_without_prompt_ = false;
  std::map<std::u16string, bool> startup_gates_;
};

class SPartCaptionOvs : public SPartCaption {
 public:
  SPartCaptionOvs(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env, ShellDialogs dialogs = {});
};

class SPartCaptionOvsSn : public SPartCaptionOvs {
 public:
  SPartCaptionOvsSn(SOUI::SHostWnd* host, SOUI::SWindow* part, const Environment& env, ShellDialogs dialogs = {});
  ~SPartCaptionOvsSn() override;

  void OnInitDialog(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnCommand(UINT code, UINT id, LPARAM lparam) override;
  bool OnMenuButton() override;
  // Opens the caption menu under `menu_button` (caption_menu.h) unless a shower replaces it.
  void ShowMainMenu(SOUI::SWindow* menu_button);
  static void SetMainMenuShower(std::function<void(SPartCaptionOvsSn&, SOUI::SWindow*)> shower);

 private:
  int menu_subscription_ = -1;
};

}  // namespace sarnovel::shell
