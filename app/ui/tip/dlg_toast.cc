/*
 * Implements the toast's countdown, fade, shared instance and rows. EnsureCreated makes a hidden
 * window and sends it WM_INITDIALOG, which looks up the widgets. ShowText and ShowTexts then store
 * texts and icon and call Show, which restarts the timer and rebuilds the rows. From there
 * WM_TIMER drives OnTimer until the window hides. Texts set before the window exists are kept and
 * become rows once it is made.
 */
#include "app/ui/tip/dlg_toast.h"

#include <algorithm>
#include <string>

#include "app/foundation/desktop/parent_window_registry.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

SDlgToastBase::SDlgToastBase(std::u16string_view layout) : SDlgBaseWnd(layout) {}
SDlgToastBase::~SDlgToastBase() {
  if (GetHwnd()) pw::KillTimer(GetHwnd(), kToastTimer);
}

void SDlgToastBase::OnLayoutLoading(pugi::xml_node soui) {
  SDlgBaseWnd::OnLayoutLoading(soui);
  own_resources_.Load(soui);
  // Out-of-range values are clamped before the narrowing, so 300 becomes 255 instead of wrapping
  // to 44; without the attribute the toast is opaque.
  full_alpha_ = static_cast<BYTE>(std::clamp(soui.attribute("alpha").as_int(255), 0, 255));
}

void SDlgToastBase::Show() {
  const HWND hwnd = GetHwnd();
  if (!hwnd) return;
  remaining_ = lifetime_;
  step_ = 10.0f;
  // Setting a timer with the same id replaces the running one, so showing a visible toast again
  // does not double the ticks.
  pw::SetTimer(hwnd, kToastTimer, kToastTimerElapse, nullptr);
  RebuildContent();
  // A fade that was cut short left the window translucent.
  if (GetAlpha() != full_alpha_) SetAlpha(full_alpha_);
  pw::ShowWindow(hwnd, pw::SW_SHOWNOACTIVATE);
  pw::SetWindowPos(hwnd, pw::HWND_TOPMOST, 0, 0, 0, 0,
                   pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE | pw::SWP_NOOWNERZORDER);
}

void SDlgToastBase::OnTimer(UINT_PTR id) {
  if (id != kToastTimer) return;
  remaining_ -= step_;
  if (remaining_ <= 0) {
    pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
    pw::KillTimer(GetHwnd(), kToastTimer);
    // Also keeps the fade below from running on this last tick, as the full lifetime is above the
    // threshold.
    remaining_ = lifetime_;
  }
  const float threshold = lifetime_ * 0.2f;
  if (remaining_ <= threshold) {
    // With a lifetime of 1000 the threshold is 200: at 200 left alpha is 255, at 100 it is 127, at
    // 10 it is 12.
    const auto alpha = static_cast<int>((1.0f - (threshold - remaining_) / threshold) * 255.0f);
    SetAlpha(static_cast<BYTE>(std::clamp(alpha, 0, 255)));
  }
}

bool SDlgToastBase::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == pw::WM_TIMER) OnTimer(wparam);  // and on: the base and the kit see it too
  return SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

namespace {
SDlgToast* g_toast = nullptr;
}  // namespace

SDlgToast::SDlgToast() : SDlgToastBase(kToastLayout) {}
SDlgToast::~SDlgToast() = default;

SDlgToast& SDlgToast::Instance() {
  if (!g_toast) g_toast = new SDlgToast();  // never destroyed: it lives until the process ends
  return *g_toast;
}

void SDlgToast::ResetInstance() {
  delete g_toast;
  g_toast = nullptr;
}

bool SDlgToast::EnsureCreated() {
  if (GetHwnd()) return true;
  const HWND hwnd =
      CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_TOOLWINDOW | pw::WS_EX_NOACTIVATE | pw::WS_EX_TOPMOST, 0, 0, 0, 0);
  if (!hwnd) return false;
  // Sent synchronously, so the widgets are found and the window is sized before this returns; it
  // was created with no size.
  pw::SendMessageW(hwnd, pw::WM_INITDIALOG, 0, 0);
  pw::ShowWindow(hwnd, pw::SW_HIDE);
  return true;
}

SDlgToast& SDlgToast::AddText(std::u16string_view text, bool clear) {
  if (clear) texts_.clear();
  if (!text.empty()) texts_.emplace_back(text);
  return *this;
}

void SDlgToast::ShowText(std::u16string_view text, std::u16string_view icon_skin) {
  AddText(text, true);
  SetIconSkin(icon_skin);
  Show();
}

void SDlgToast::ShowTexts(std::u16string_view text1, std::u16string_view text2, std::u16string_view icon_skin) {
  AddText(text1, true);
  AddText(text2, false);
  SetIconSkin(icon_skin);
  Show();
}

SWindow* SDlgToast::CreateRow(std::u16string_view text) {
  if (!wnd_tip_) return nullptr;
  const size_t before = wnd_tip_->GetChildrenCount();
  wnd_tip_->CreateChildren(std::u16string_view(u"<rows><edit class=\"toastcls_txt\"/></rows>"));
  // An unchanged count means no row was made; back() would then return an older row, whose text
  // would be overwritten.
  if (wnd_tip_->GetChildrenCount() == before) return nullptr;
  SWindow* row = wnd_tip_->GetChildren().back();
  row->SetWindowText(text);
  return row;
}

SWindow* SDlgToast::AddRow(std::u16string_view text) { return CreateRow(text); }

void SDlgToast::RebuildContent() {
  if (img_tip_) img_tip_->SetAttribute(u"skin", icon_skin_);
  // rows_ does not own its windows: they are destroyed through their parent, and the list is
  // cleared so no dead pointer stays. A line from AddRow is not listed and so is left in place.
  for (SWindow* row : rows_)
    if (wnd_tip_) wnd_tip_->DestroyChild(row);
  rows_.clear();
  for (const SStringW& text : texts_)
    if (SWindow* row = CreateRow(text)) rows_.push_back(row);
  const HWND hwnd = GetHwnd();
  if (!hwnd) return;
  // The layout sizes the window to its content.
  GetRoot()->Invalidate();
  GetRoot()->RequestRelayout();
  const SIZE want = GetRoot()->GetDesiredSize(-1, -1);
  pw::SetWindowPos(hwnd, nullptr, 0, 0, want.cx, want.cy, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  UpdateNow();
  // Comes after the resize, because centring depends on the final size.
  CenterWindow(sarnovel::ParentWindowRegistry::Instance().GetOwnerWindow());
}

bool SDlgToast::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == pw::WM_INITDIALOG) {
    // Looked up before RebuildContent, which skips the icon and the rows while these pointers are
    // null.
    wnd_tip_ = FindChildByName(u"wnd_tip");
    img_tip_ = FindChildByName2<SImageWnd>(u"img_tip");
    RebuildContent();
  }
  return SDlgToastBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

}  // namespace SOUI
