// The program's modal web dialog: one page in a web-view control, the about page (type 5), the
// feedback page (type 10) or any address its opener sets. A small square with a spinning
// animation while the page loads; the page at its own size, faded in, once loaded; an error
// panel with "Refresh" and "Contact Support" when the load fails or passes 31 seconds. Results
// reach it as message 1158 and are applied only when they belong to the view's current load;
// pages call it through the global functions it binds. UI thread only.
#pragma once

#include <string>

#include "app/ui/dialogs/dlg_base.h"
#include "app/ui/web_dialogs/web_load_watch.h"

namespace SOUI {

class SWkeWebkit;

inline constexpr UINT WM_WKE_COMMAND = sarnovel::platform::WM_USER + 133;  // 1157
inline constexpr char16_t kWebDialogLayout[] = u"LAYOUTGLOBAL:XML_WKEDLG";

class SDlgWke : public SDlgBase, public sarnovel::ui::IWatchedDialog {
 public:
  static constexpr int kTypeAbout = 5, kTypeFeedback = 10;
  static constexpr int kNoResult = -1, kLoaded = 0, kFailed = -9999;

  SDlgWke();
  ~SDlgWke() override;

  void SetType(int type) { type_ = type; }
  int GetType() const { return type_; }
  void SetPageAddress(std::u16string_view address) { page_address_ = address; }
  const std::u16string& GetPageAddress() const { return page_address_; }
  void SetProductInfo(std::u16string_view name, std::u16string_view app_centre_address);
  wkeWebView GetWebView() const;
  SWkeWebkit* GetWebkit() const { return web_view_; }
  void LoadSucceeded() { last_result_ = kLoaded; }
  int GetLastResult() const { return last_result_; }
  void Reset();

  void LoadPage(int type);
  void Reload();
  // Ends the dialog with 1 after tearing the page down, once: a second request while it closes
  // is skipped.
  void OnOk();
  void EndDialog(int code) override;

  // IWatchedDialog
  sarnovel::platform::HWND WatchWindow() const override { return m_hWnd; }
  SWkeWebkit* WatchedControl() const override { return web_view_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;

 private:
  void OnInitDialog();
  void OnClose();
  void OnWebCommand(intptr_t command);
  void OnLoadResult(intptr_t code, LPARAM lparam);
  void OnRetry();
  void ShowLoading(bool show);
  void ShowError(bool show);
  void HideCaption();
  void ShowCorner(int radius);
  void CenterOnParent();
  void BindPageFunctions();

  SWindow* root_panel_ = nullptr;
  SWindow* error_panel_ = nullptr;
  SWindow* caption_ = nullptr;
  SWindow* loading_panel_ = nullptr;
  SWkeWebkit* web_view_ = nullptr;
  SWindow* title_text_ = nullptr;
  bool init_done_ = false;
  std::u16string page_address_;
  int type_ = 1;
  int last_result_ = kNoResult;
  bool loading_shown_ = false;
  std::u16string product_name_ = u"Brevalo";
  std::u16string app_centre_address_;
};

}  // namespace SOUI
