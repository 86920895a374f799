// The bottom bar: the handler of the main window's part "part_bottom", with the web, customer
// service, share and update buttons, the version text and the (never loaded) ad view slot.
// The bar embeds the ad module's bridge, so building it loads the ad module: a missing module
// or export ends the process after its box. Addresses come from config.ini [Online]
// (bottom_bar_links.h) and open only as http or https pages. UI thread only. See doc/shell.md.
#pragma once

#include <memory>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/shell/bottom_bar_links.h"
#include "app/ui/ad_panel/ad_panel.h"
#include "app/ui/dialogs/ctrl_part.h"

namespace SOUI {

class SHostWnd;
class SWkeWebkit;

// The part layout the main window gives the bar's part before binding it.
inline constexpr char16_t kPartBottomLayout[] = u"LAYOUTGLOBAL:part_main_bottom_ovs";
// What the update button posts to the main window (wParam of WM_COMMAND): check for updates.
inline constexpr UINT kBottomBarUpdateCommand = 4;

class SPartBottom : public ISCtrlPartHandler, public sarnovel::IBLLAdvertiseUI {
 public:
  // `env`: whose configuration root the addresses are read from (each time a button acts); it
  // must outlive the bar. `ad_folder`: where the ad module is loaded from (the program folder
  // when empty).
  SPartBottom(SHostWnd* owner, SWindow* part, const sarnovel::Environment& env, const std::string& ad_folder = {});
  ~SPartBottom() override;
  SPartBottom(const SPartBottom&) = delete;
  SPartBottom& operator=(const SPartBottom&) = delete;

  // Finds the buttons and the version text, sets the stored skins, subscribes to the clicks,
  // writes the version and shows the update button only when a newer version is known.
  void OnInitDialog(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnCommand(UINT, UINT, LPARAM) override {}
  LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override { return 0; }
  // The ad module's status records would run in the ad view, which the bar never sets up.
  void OnCopyData(WPARAM wparam, LPARAM lparam) override;

  virtual void OnBtnCustomer() = 0;
  // Posts WM_COMMAND 4 to the main window, which runs its check for updates.
  virtual void OnBtnUpdate();
  // Copies "<data-recovery page>?id=<ShareId>" to the clipboard and shows the shared toast.
  virtual void OnBtnShare();
  // Non-empty names replace the stored ones; once initialised all three are set on the buttons.
  virtual void SetBtnSkins(std::u16string_view web, std::u16string_view customer, std::u16string_view update);
  // Opens ProductWebUrl, else the data-recovery page.
  void OnBtnWeb();

  void OnAdClicked(sarnovel::CBLLAdvertiseUI*) override {}

  bool initialised() const { return initialised_; }
  const sarnovel::CBLLAdvertiseUI& ad_ui() const { return ad_ui_; }

 protected:
  // Opens `address` (else `fallback`) on the owner's window: the shell first, then
  // "iexplore.exe", which the platform refuses. False (and a log line) when nothing opened.
  bool OpenPage(std::u16string_view address, std::u16string_view fallback, std::u16string_view what);
  sarnovel::shell::BottomBarLinks Links() const { return sarnovel::shell::LoadBottomBarLinks(env_); }

 private:
  const sarnovel::Environment& env_;
  SWindow* btn_web_ = nullptr;
  SWindow* btn_customer_ = nullptr;
  SWindow* btn_share_ = nullptr;
  SWindow* btn_update_ = nullptr;
  SWindow* version_ = nullptr;
  SStringW skin_web_, skin_customer_, skin_update_;
  SWkeWebkit* ad_view_ = nullptr;  // never set up: the slot stays hidden
  bool initialised_ = false;
  // Gone with the bar, so a button that outlives it calls nothing.
  std::shared_ptr<SPartBottom*> alive_;
  sarnovel::CBLLAdvertiseUI ad_ui_;
};

class SPartBottomOvs : public SPartBottom {
 public:
  // Chooses the "_black" button skins for the web-page themes "dark" and "vuzod". Throws
  // ThemeNameNotSet when no web-page theme was set.
  SPartBottomOvs(SHostWnd* owner, SWindow* part, const sarnovel::Environment& env, const std::string& ad_folder = {});
  ~SPartBottomOvs() override;

  // Opens CustomerServiceUrl, else the maker's contact page.
  void OnBtnCustomer() override;
};

}  // namespace SOUI
