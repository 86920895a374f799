/*
 * Runs a modal dialog around one web-view control, with title, address and options read from a
 * page bridge. WM_INITDIALOG finds the layout's children, registers and binds the bridge, then
 * starts the load; the control later reports by message, and its code switches the window from the
 * loading square to the page or the error panel. The refresh button takes the same path again from
 * LoadPage. The bridge is registered by window handle and the page address by dialog pointer, so
 * Forget must drop both before either goes stale.
 */
#include "app/ui/wke_ex/dlg_wke_ex.h"

#include <string>

#include "app/foundation/desktop/window_helpers.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web_dialogs/web_dialog.h"
#include "app/ui/web_dialogs/web_dialog_frame.h"
#include "app/ui/web_dialogs/web_page_functions.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace ui = sarnovel::ui;
namespace frame = sarnovel::ui::web_frame;
namespace {

// Side of the square error window before ShowError applies the dialog's scale.
constexpr int kErrorSide = 160;

}  // namespace

SDlgWkeEx::SDlgWkeEx() : SDlgBase(kWebDialogLayout) {}

SDlgWkeEx::~SDlgWkeEx() { Forget(); }

wkeWebView SDlgWkeEx::GetWebView() const { return web_view_ ? web_view_->GetWebView() : nullptr; }

void SDlgWkeEx::Reset() {
  root_panel_ = error_panel_ = caption_ = loading_panel_ = title_text_ = nullptr;
  web_view_ = nullptr;
  last_result_ = kNotLoaded;
  loading_shown_ = false;
  bridge_ = nullptr;
}

// Drops what names this dialog to the page functions.
void SDlgWkeEx::Forget() {
  ui::ForgetDialogPage(this);
  if (!m_hWnd) return;  // the window and its tree are gone, and with them the view
  CJSBase::UnregisterDialogBridge(m_hWnd);
  ui::ForgetPageAddress(web_view_);
}

HRESULT SDlgWkeEx::Navigate() {
  if (!web_view_ || !bridge_) return E_FAIL;
  const std::u16string address = bridge_->GetAddress();
  // Recorded before the url attribute starts the load, so a call the new page makes early is
  // checked against the new address, not the previous one.
  ui::SetDialogPageAddress(this, address);
  ui::FollowPageAddress(web_view_, address);
  return web_view_->SetAttribute(u"url", address);
}

bool SDlgWkeEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_INITDIALOG:
      // The base class handles the message first, then OnInitDialog looks up the children; TRUE
      // replaces whatever result the base left.
      SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnInitDialog();
      result = TRUE;
      return true;
    case SWkeWebkit::kLoadResultMessage:
      if (pw::IsWindow(hwnd)) OnLoadResult(static_cast<intptr_t>(wparam));
      return true;
    case pw::WM_CLOSE:
      // wc_close posts this same message, so a page that closes itself also ends the modal run
      // with 2.
      EndDialog(2);
      return true;
    case pw::WM_DESTROY:
      Forget();
      break;
    default:
      break;
  }
  return SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

bool SDlgWkeEx::HandleEvent(EventArgs* e) {
  if (e->id == EVT_CMD) {
    if (e->nameFrom == u"btn_close") {
      EndDialog(2);
      return true;
    }
    if (e->nameFrom == u"btn_flush") {
      LoadPage();
      return true;
    }
    if (e->idFrom == 1 || e->idFrom == 2 || e->idFrom == 8) {
      EndDialog(e->idFrom);
      return true;
    }
  }
  return SDlgBase::HandleEvent(e);
}

void SDlgWkeEx::OnInitDialog() {
  error_panel_ = FindChildByName(u"wnd_error");
  root_panel_ = FindChildByName(u"wnd_root");
  caption_ = FindChildByName(u"caption_wke");
  loading_panel_ = FindChildByName(u"wnd_loading");
  web_view_ = FindChildByName2<SWkeWebkit>(u"wke_test");
  title_text_ = FindChildByName(u"title_name");
  if (!bridge_) return;  // a bridge must be set before the window is made
  // Registered here and bound below before LoadPage, because the page's scripts may call as soon
  // as they run and are answered through this window's entry.
  CJSBase::RegisterDialogBridge(m_hWnd, bridge_);
  if (bridge_->GetShowInTaskbar()) {
    pw::SetWindowLongPtrW(m_hWnd, pw::GWL_STYLE, pw::GetWindowLongPtrW(m_hWnd, pw::GWL_STYLE) | pw::WS_SYSMENU);
    pw::SetWindowLongPtrW(m_hWnd, pw::GWL_EXSTYLE,
                          pw::GetWindowLongPtrW(m_hWnd, pw::GWL_EXSTYLE) | pw::WS_EX_APPWINDOW);
  }
  bridge_->BindFunctions();
  LoadPage();
  if (bridge_->GetTopmost()) {
    sarnovel::BringWindowToFront(m_hWnd);
    // The zero position and size are ignored under these flags; only the z-order changes.
    pw::SetWindowPos(m_hWnd, pw::HWND_TOPMOST, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  }
  bridge_->OnDialogInit();
}

void SDlgWkeEx::LoadPage() {
  if (!bridge_) return;
  pw::SetWindowTextW(m_hWnd, bridge_->GetTitle().c_str());
  if (!bridge_->GetAddress().empty()) {
    ShowError(false);
    ShowCaption(false);
    ShowCorner(4);
    ShowLoading(true);
    Navigate();
  } else {
    ShowLoading(false);
    ShowCaption(false);
    ShowError(true);
  }
  frame::CenterOnParent(*this);
}

void SDlgWkeEx::OnLoadResult(intptr_t code) {
  if (!web_view_ || !bridge_) return;
  if (code == SWkeWebkit::kLoaded) {
    last_result_ = kLoaded;
    ShowError(false);
    const RECT padding = GetRoot()->GetPadding();
    const SIZE content = web_view_->GetContentSize();
    ShowCorner(bridge_->GetCorner());
    ShowCaption(bridge_->GetShowCaption());
    frame::ResizeToPage(*this, content, padding.left + padding.right, padding.top + padding.bottom);
    frame::CenterOnParent(*this);
    // Read before ShowLoading(false) clears the flag: only a change from the loading square fades
    // in, while a repeated loaded report just resizes and centres.
    const bool was_loading = loading_shown_;
    ShowLoading(false);
    if (was_loading) frame::FadeIn(*this);
    frame::CenterOnParent(*this);
  } else if (code == SWkeWebkit::kFailed) {
    last_result_ = kNotLoaded;
    ShowCaption(false);
    ShowError(true);
    frame::FadeIn(*this);
  }
}

void SDlgWkeEx::ShowLoading(bool show) {
  frame::ShowLoading(*this, loading_panel_, web_view_, show);
  loading_shown_ = show;
}

void SDlgWkeEx::ShowCaption(bool show) { frame::ShowCaption(caption_, show); }

void SDlgWkeEx::ShowError(bool show) {
  const int side = frame::Scaled(GetScale(), kErrorSide);
  frame::ShowError(*this, error_panel_, web_view_, show, side, side);
  // The error panel has corner 4 whatever the bridge asks; a later successful load puts the
  // bridge's corner back.
  if (show) ShowCorner(4);
}

void SDlgWkeEx::ShowCorner(int radius) {
  frame::SetPageCorner(web_view_, radius);
  // Radius 0 picks the bordered look and any other radius the round one, for page, root panel and
  // window frame alike.
  const char16_t* style = radius != 0 ? u"vur_wke_bkgnd_round" : u"vur_wke_bkgnd_normal";
  if (web_view_) web_view_->SetAttribute(u"class", style);
  if (root_panel_) root_panel_->SetAttribute(u"class", style);
  GetRoot()->SetAttribute(u"skin", radius != 0 ? u"gs_bg_round_shadow" : u"gs_bg_border_shadow");
}

}  // namespace SOUI
