/*
 * Runs a modal dialog around one web view, from the loading panel to the page or an error panel.
 * WM_INITDIALOG finds the panels by name and starts LoadPage; the outcome comes back as a load
 * result message, on which OnLoadResult sizes the window to the page or shows the error.
 * last_result_ is kNoResult until a load settles. OnClose and OnOk mark the dialog as closing,
 * tear the web view down and only then end it, and a marked dialog ignores late load results and
 * retries.
 */
#include "app/ui/web_dialogs/web_dialog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/online/usage_record.h"
#include "app/ui/dialogs/shell_services.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web_dialogs/web_dialog_frame.h"
#include "app/ui/web_dialogs/web_page_functions.h"
#include "kit/control/animate_img.h"
#include "platform/sys/locale_name.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace ui = sarnovel::ui;
namespace {

namespace frame = sarnovel::ui::web_frame;
// Sizes at scale 100; at 150 the error window becomes 240 by 270.
constexpr int kErrorWidth = 160, kErrorHeight = 180;
// The dialogs this thread is ending. Per dialog: ending one recalls the dialogs above it, whose
// own ends must go through, while a second end of a dialog already ending is skipped.
thread_local std::vector<const SDlgWke*> t_ending;

// A format with a single placeholder may leave out b, since surplus arguments are ignored. Text
// past 79 characters is cut off.
void TraceFormat(const char* format, int a, int b = 0) {
  char text[80];
  std::snprintf(text, sizeof text, format, a, b);
  ui::TraceWebDialog(text);
}

}  // namespace

SDlgWke::SDlgWke() : SDlgBase(kWebDialogLayout) {
  SetThemeName(u"morvessa");
  own_tooltip_ = false;
}

// These records are kept under the dialog's address, which a later dialog may be given again, so
// they must not outlive this one.
SDlgWke::~SDlgWke() {
  ui::TraceWebDialog("dtor.enter");
  ui::ForgetDialogPage(this);
  ui::StopLoadWatch(this);
  ui::UnmarkClosing(this);
}

void SDlgWke::SetProductInfo(std::u16string_view name, std::u16string_view app_centre_address) {
  product_name_ = name;
  app_centre_address_ = app_centre_address;
}

// Null until WM_INITDIALOG has found the control, and while the control has no engine view.
wkeWebView SDlgWke::GetWebView() const { return web_view_ ? web_view_->GetWebView() : nullptr; }

// Forgets the child pointers without touching the windows; the next WM_INITDIALOG looks them up
// again.
void SDlgWke::Reset() {
  type_ = 1;
  root_panel_ = error_panel_ = caption_ = loading_panel_ = title_text_ = nullptr;
  web_view_ = nullptr;
  init_done_ = false;
  last_result_ = kNoResult;
  loading_shown_ = false;
  product_name_ = u"Brevalo";
  app_centre_address_.clear();
}

bool SDlgWke::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_CLOSE:
      OnClose();
      return true;
    case pw::WM_INITDIALOG:
      // The children are found before the base class sees the message, so whatever it sets off can
      // already use them.
      error_panel_ = FindChildByName(u"wnd_error");
      root_panel_ = FindChildByName(u"wnd_root");
      caption_ = FindChildByName(u"caption_wke");
      loading_panel_ = FindChildByName(u"wnd_loading");
      web_view_ = FindChildByName2<SWkeWebkit>(u"wke_test");
      title_text_ = FindChildByName(u"title_name");
      SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnInitDialog();
      result = 1;
      return true;
    case pw::WM_DPICHANGED:
      SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      // Sends the settled outcome again so that OnLoadResult can size the window for the new
      // scale. While a load is under way there is no outcome to repeat.
      if (init_done_ && last_result_ != kNoResult && !ui::IsLoadWatchActive(this))
        pw::SendMessageW(hwnd, SWkeWebkit::kLoadResultMessage, static_cast<WPARAM>(static_cast<intptr_t>(last_result_)),
                         0);
      return true;
    case WM_WKE_COMMAND:
      // The command is signed, with values down to -7, hence the cast back from the unsigned
      // wparam.
      if (pw::IsWindow(hwnd)) OnWebCommand(static_cast<intptr_t>(wparam));
      return true;
    case SWkeWebkit::kLoadResultMessage:
      OnLoadResult(static_cast<intptr_t>(wparam), lparam);
      return true;
    default:
      break;
  }
  const bool handled = SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  // A colour message answered with 0 was not handled.
  if (handled && msg >= pw::WM_CTLCOLORMSGBOX && msg <= pw::WM_CTLCOLORSTATIC && result == 0) return false;
  return handled;
}

bool SDlgWke::HandleEvent(EventArgs* e) {
  if (e->id == EVT_CMD) {
    const SStringW& name = e->nameFrom;
    if (name == u"btn_close") {
      OnClose();
      return true;
    }
    if (name == u"btn_flush") {
      OnRetry();
      return true;
    }
    if (name == u"btn_fail_cutomer") {
      if (ui::IShellServices* services = ui::ShellServices())
        services->OpenCustomerService(product_name_, u"pc_button", app_centre_address_);
      return true;
    }
    // The button's id doubles as the dialog's result: 1 is also what OnOk ends with, and 2 what
    // OnClose ends with.
    if (e->idFrom == 1 || e->idFrom == 2 || e->idFrom == 8) {
      EndDialog(e->idFrom);
      return true;
    }
  }
  return SDlgBase::HandleEvent(e);
}

void SDlgWke::OnInitDialog() {
  ui::IShellServices* services = ui::ShellServices();
  if (services) {
    char16_t locale[85] = {};
    pw::GetUserDefaultLocaleName(locale, 85);
    const auto language = services->ResolveUiLanguage(locale);
    // Any other language keeps the texts that the layout came with.
    if (language && (language->id == 53 || language->id == 54)) {
      const struct {
        const char16_t* name;
        const char16_t* text;
      } texts[] = {{u"txt_wke_loading", u"加载中..."},
                   {u"txt_wke_error", u"加载失败,请"},
                   {u"btn_flush", u"刷新"},
                   {u"btn_fail_cutomer", u"联系客服"}};
      for (const auto& t : texts)
        if (SWindow* w = FindChildByName(t.name)) w->SetWindowText(t.text);
    }
  }
  ShowError(false);
  HideCaption();
  if (web_view_ && loading_panel_) {
    ShowCorner(4);
    // Comes after ShowCorner because both set the root skin, and the loading look has to win.
    ShowLoading(true);
    LoadPage(type_);
    // Set only after LoadPage, so a DPI change during the first load repeats no result.
    init_done_ = true;
    const std::u16string tools = services ? services->GetConfigText(u"DevToolPath") : std::u16string();
    if (!tools.empty() && sarnovel::PathExists(tools) && GetWebView())
      ui::WkeEngineLoader::Api()->wkeSetDebugConfig(GetWebView(), "showDevTools", sarnovel::WideToUtf8(tools).c_str());
    return;
  }
  if (error_panel_) ShowError(true);
  init_done_ = true;
}

// Chooses the address by type, then starts the load watch and the load. Types other than about and
// feedback use the page_address_ already set. A load that cannot start ends here in the error
// panel, without a result message.
void SDlgWke::LoadPage(int type) {
  if (!web_view_) return;
  last_result_ = kNoResult;
  TraceFormat("load.begin state=%d", type);
  BindPageFunctions();
  type_ = type;
  if (type == kTypeAbout) {
    ui::IShellServices* services = ui::ShellServices();
    page_address_ = services ? services->GetAboutPageAddress() : std::u16string();
    ui::BindAboutPageFunctions();
  } else if (type == kTypeFeedback) {
    page_address_.clear();
    ui::BindFeedbackPageFunctions();
    if (GetWebView()) {
      ui::WkeEngineLoader::Api()->wkeSetHandle(GetWebView(), m_hWnd);
      ui::WkeEngineLoader::Api()->wkeSetHandle(GetWebView(), nullptr);
    }
  }
  ui::SetDialogPageAddress(this, page_address_);
  // The watch begins before SetUrl, so it already covers a result that arrives while the address
  // is being set.
  if (ui::BeginLoadWatch(this, web_view_, page_address_)) {
    web_view_->SetUrl(page_address_);
    // An empty address counts as a failure at once instead of waiting for a result.
    if (!page_address_.empty()) return;
    last_result_ = kFailed;
    ShowLoading(false);
    HideCaption();
    ShowError(true);
    return;
  }
  last_result_ = kFailed;
  ShowLoading(false);
  ShowError(true);
}

void SDlgWke::BindPageFunctions() { ui::BindCommonPageFunctions(); }

void SDlgWke::OnLoadResult(intptr_t code, LPARAM lparam) {
  // The message may arrive after closing has begun, when the view is being torn down.
  if (ui::IsClosing(this) || !pw::IsWindow(m_hWnd) || !caption_ || !web_view_) return;
  if (!ui::IsCurrentLoadResult(web_view_, lparam)) return;
  const bool final_code = code == SWkeWebkit::kLoaded || code == SWkeWebkit::kFailed || code == SWkeWebkit::kTimedOut;
  // Other codes leave the load and its watch running.
  if (!final_code) return;
  ui::StopLoadWatch(this);
  TraceFormat("load.result state=%d code=%d", type_, static_cast<int>(code));
  const RECT padding = GetRoot()->GetPadding();
  // Measured before HideCaption below, so the height it has now goes into the window size.
  const RECT caption = caption_->GetWindowRect();
  if (code == SWkeWebkit::kLoaded) {
    last_result_ = kLoaded;
    ShowError(false);
    const SIZE content = web_view_->GetContentSize();
    ShowCorner(0);
    HideCaption();
    // ShowLoading(false) clears the flag, so it is saved for the fade. A result repeated after a
    // DPI change finds it false and resizes without fading.
    const bool was_loading = loading_shown_;
    frame::ResizeToPage(*this, content, padding.left + padding.right,
                        (caption.bottom - caption.top) + padding.top + padding.bottom);
    CenterOnParent();
    ShowLoading(false);
    if (was_loading) frame::FadeIn(*this);
    CenterOnParent();
    SetFocus(web_view_->GetSwnd());
    return;
  }
  // A timeout is stored as a plain failure too, so a repeat after a DPI change sends kFailed.
  last_result_ = kFailed;
  ShowLoading(false);
  HideCaption();
  ShowError(true);
  frame::FadeIn(*this);
  sarnovel::ReportLoadPageFail(page_address_);
}

void SDlgWke::ShowLoading(bool show) {
  if (!loading_panel_) return;
  auto* animation = FindChildByName2<SAnimateImgWnd>(u"ani_loading");
  // Stopped before its panel is hidden, and started further down only once the panel is visible.
  if (animation && !show) animation->Stop();
  if (web_view_ && show) {
    GetRoot()->SetAttribute(u"skin", u"gs_bg_round_shadow_toast");
    GetRoot()->SetAttribute(u"padding", u"7,7,7,7");
    GetRoot()->SetAttribute(u"colorBkgnd", u"#00000000");
    if (root_panel_) {
      root_panel_->SetAttribute(u"class", u"vur_wke_bkgnd_round");
      root_panel_->SetAttribute(u"colorBkgnd", u"#00000000");
    }
    loading_panel_->SetAttribute(u"class", u"vur_wke_bkgnd_normal");
    loading_panel_->SetAttribute(u"colorBkgnd", u"#00000000");
  }
  frame::ShowLoading(*this, loading_panel_, web_view_, show);
  if (animation && show) animation->Start();
  // ShowCorner picks the root skin by this flag, so callers hide the loading panel before they
  // show the error.
  loading_shown_ = show;
}

void SDlgWke::ShowError(bool show) {
  if (!error_panel_) return;
  frame::ShowError(*this, error_panel_, web_view_, show, frame::Scaled(GetScale(), kErrorWidth),
                   frame::Scaled(GetScale(), kErrorHeight));
  // Hiding the error leaves the corners alone: the caller then sets them for the page or for
  // loading.
  if (show) ShowCorner(4);
}

void SDlgWke::HideCaption() { frame::ShowCaption(caption_, false); }

// The radius itself goes to the web view only; the root panel and skin just tell zero, the square
// page look, from anything else, the round one.
void SDlgWke::ShowCorner(int radius) {
  if (!web_view_ || !root_panel_) return;
  frame::SetPageCorner(web_view_, radius);
  web_view_->SetAttribute(u"class", u"vur_wke_bkgnd_page");
  if (radius != 0) {
    root_panel_->SetAttribute(u"class", u"vur_wke_bkgnd_round");
    GetRoot()->SetAttribute(u"skin", loading_shown_ ? u"gs_bg_round_shadow_toast" : u"gs_bg_round_shadow");
  } else {
    root_panel_->SetAttribute(u"class", u"vur_wke_bkgnd_normal");
    GetRoot()->SetAttribute(u"skin", u"gs_bg_border_shadow");
  }
}

void SDlgWke::CenterOnParent() { frame::CenterOnParent(*this); }

void SDlgWke::Reload() {
  last_result_ = kNoResult;
  ShowError(false);
  HideCaption();
  ShowLoading(true);
  CenterOnParent();
  // Goes last because it can fail at once and show the error panel, which the steps above would
  // undo.
  LoadPage(type_);
}

void SDlgWke::OnRetry() {
  if (ui::IsClosing(this) || !pw::IsWindow(m_hWnd) || !web_view_) return;
  ui::TraceWebDialog("load.retry");
  // The closing paths switch this off; it is on again before the new load starts.
  web_view_->watchdog_enabled_ = true;
  Reload();
}

// Takes a command sent by the page. 0, 1, -2, -4 and -5 become the dialog's result unchanged,
// while -3 ends it with 1 and -1 with 8. -6 tears the view down first, and -7 opens a feedback
// dialog and leaves this one open.
void SDlgWke::OnWebCommand(intptr_t command) {
  switch (command) {
    case 0:
    case 1:
    case -2:
    case -4:
    case -5:
      EndDialog(static_cast<int>(command));
      break;
    case -3:
      EndDialog(1);
      break;
    case -1:
      EndDialog(8);
      break;
    case -6:
      // When the dialog is already marked only the teardown is skipped; EndDialog still runs and
      // decides for itself.
      if (ui::MarkClosing(this)) {
        if (web_view_) web_view_->watchdog_enabled_ = false;
        ui::TeardownWebView(this);
      }
      EndDialog(-6);
      break;
    case -7: {
      SDlgWke feedback;
      feedback.SetType(kTypeFeedback);
      // Blocks until the feedback dialog ends, so the local object outlives its window.
      feedback.DoModal(sarnovel::ParentWindowRegistry::Instance().GetOwnerWindow());
      break;
    }
    default:
      break;
  }
}

void SDlgWke::OnClose() {
  ui::TraceWebDialog("OnClose.enter");
  if (ui::IsClosing(this)) {
    ui::TraceWebDialog("OnClose.reenter.skip");
    return;
  }
  // Sets the mark as well as testing it, so a second close arriving during the teardown or
  // EndDialog stops here.
  if (!ui::MarkClosing(this)) {
    ui::TraceWebDialog("OnClose.mark.skip");
    return;
  }
  if (web_view_) web_view_->watchdog_enabled_ = false;
  // Done while the dialog's window still exists, before EndDialog takes it away.
  ui::TeardownWebView(this);
  ui::TraceWebDialog("OnClose.EndDialog");
  EndDialog(2);
  ui::TraceWebDialog("OnClose.EndDialog.returned");
}

// Follows the order of OnClose but ends with 1. Whichever of the two marks the dialog first
// decides the result.
void SDlgWke::OnOk() {
  ui::TraceWebDialog("OnOk.enter");
  if (!ui::MarkClosing(this)) {
    ui::TraceWebDialog("OnOk.reenter.skip");
    return;
  }
  if (web_view_) web_view_->watchdog_enabled_ = false;
  ui::TeardownWebView(this);
  ui::TraceWebDialog("OnOk.EndDialog");
  EndDialog(1);
  ui::TraceWebDialog("OnOk.EndDialog.returned");
}

void SDlgWke::EndDialog(int code) {
  ui::TraceWebDialog("EndDialog.enter");
  // Runs before the checks, so the watch stops even when the rest is skipped.
  ui::StopLoadWatch(this);
  if (ui::IsClosing(this) && !pw::IsWindow(m_hWnd)) {
    ui::TraceWebDialog("EndDialog.skip.closing.dead");
    return;
  }
  if (std::find(t_ending.begin(), t_ending.end(), this) != t_ending.end()) {
    ui::TraceWebDialog("EndDialog.skip.reenter");
    return;
  }
  t_ending.push_back(this);
  ui::TraceWebDialog("EndDialog.base");
  SDlgBase::EndDialog(code);  // never throws: no exception crosses the kit
  ui::TraceWebDialog("EndDialog.base.returned");
  // Searches again because ends of other dialogs inside the base call may have changed the vector
  // and invalidated earlier iterators.
  t_ending.erase(std::find(t_ending.begin(), t_ending.end(), this));
}

}  // namespace SOUI
