// The older web dialog: title, page address and window options come from a page bridge
// (CJSBase). A square with the loading panel while the page loads, the page at its own size
// once the web-view control reports it loaded (message 1158, code 0), the error panel for an
// empty address or a failed load (code -9999). It has no load watch of its own: the control's
// callbacks and watchdog report; a time-out (-9998) leaves the loading square in place. Runs
// modally (SDlgBase); a bridge must be set before the window is created. UI thread only.
#pragma once

#include "app/ui/dialogs/dlg_base.h"
#include "app/ui/web_dialogs/web_load_watch.h"
#include "app/ui/wke_ex/js_base.h"

namespace SOUI {

class SWkeWebkit;

class SDlgWkeEx : public SDlgBase, public sarnovel::ui::IWatchedDialog {
 public:
  static constexpr int kNotLoaded = -9999, kLoaded = 0;

  SDlgWkeEx();
  ~SDlgWkeEx() override;

  void SetBridge(CJSBase* bridge) { bridge_ = bridge; }
  CJSBase* GetBridge() const { return bridge_; }
  wkeWebView GetWebView() const;
  SWkeWebkit* GetWebkit() const { return web_view_; }
  void LoadSucceeded() { last_result_ = kLoaded; }
  int GetLastResult() const { return last_result_; }
  bool IsLoadingShown() const { return loading_shown_; }
  void Reset();
  // Points the web view at the bridge's address; the attribute's result.
  HRESULT Navigate();
  void LoadPage();

  // IWatchedDialog: what the page functions' origin check knows the dialog by.
  sarnovel::platform::HWND WatchWindow() const override { return m_hWnd; }
  SWkeWebkit* WatchedControl() const override { return web_view_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;

 private:
  void OnInitDialog();
  void OnLoadResult(intptr_t code);
  void ShowLoading(bool show);
  void ShowCaption(bool show);
  void ShowError(bool show);
  void ShowCorner(int radius);
  void Forget();

  SWindow* root_panel_ = nullptr;
  SWindow* error_panel_ = nullptr;
  SWindow* caption_ = nullptr;
  SWindow* loading_panel_ = nullptr;
  SWkeWebkit* web_view_ = nullptr;
  SWindow* title_text_ = nullptr;
  int last_result_ = kNotLoaded;
  bool loading_shown_ = false;
  CJSBase* bridge_ = nullptr;
};

}  // namespace SOUI
