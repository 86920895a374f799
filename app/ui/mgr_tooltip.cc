/*
 * Keeps the program's tool tips in a map by window id and implements the common tip window, stored
 * under key 0, which serves ids without an entry. The manager passes loop messages to its tips. In
 * the common tip, a mouse move over a target with text starts a delay; when that ends, the window
 * is sized to the text and shown, and a second timer hides it. Leaving the target or using a mouse
 * button hides it earlier and drops the text, so UpdateTip must supply it again.
 */
#include "app/ui/mgr_tooltip.h"

#include "kit/control/rich_edit.h"
#include "kit/host/default_tooltip.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr DWORD kTipStyle = 0x82000003;    // WS_POPUP | WS_CLIPCHILDREN and two class bits
constexpr DWORD kTipExStyle = 0x08000088;  // WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST
constexpr int kTipBelowPointer = 24;

// The all-zero rectangle stands for no target.
bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

// --- SMgrTooltip

SMgrTooltip::SMgrTooltip() {
  // If the window cannot be made, key 0 has no entry, and the lookups below cope with that.
  if (STooltipCmn* common = CreateCommonToolTip()) tips_[0] = common;
}

// Destroys only a common tip under key 0. Other tips are merely dropped from the map and stay with
// whoever set them.
SMgrTooltip::~SMgrTooltip() {
  auto it = tips_.find(0);
  if (it != tips_.end()) DestroyCommonToolTip(it->second);
  tips_.clear();
}

bool SMgrTooltip::PreTranslateMessage(MSG* msg) {
  // Every message of the loop comes here: no copy of the map. Tool tips only look at the
  // message; none registers or removes another meanwhile.
  for (auto& [key, tip] : tips_)
    if (tip && tip->PreTranslateMessage(msg)) return true;
  return false;
}

void SMgrTooltip::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) {
  auto it = tips_.find(id);
  // Only a missing entry falls back to the common tip. An entry that holds null stays silent for
  // its id.
  if (it == tips_.end()) it = tips_.find(0);
  if (it != tips_.end() && it->second) it->second->UpdateTip(id, rect, text, scale);
}

void SMgrTooltip::ClearTip() {
  for (auto& [key, tip] : tips_)
    if (tip) tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* msg) {
  for (auto& [key, tip] : tips_)
    if (tip) tip->RelayEvent(msg);
}

IToolTip* SMgrTooltip::SetTip(uint32_t key, IToolTip* tip) {
  IToolTip*& slot = tips_[key];
  // The former tip is handed back, not freed; a new key gives null.
  return std::exchange(slot, tip);
}

IToolTip* SMgrTooltip::SetTipForWindow(SWindow* window, IToolTip* tip) {
  return window ? SetTip(window->GetSwnd(), tip) : nullptr;
}

// Frees nothing. Without its entry, the id is served by the common tip again.
void SMgrTooltip::RemoveTip(uint32_t key) { tips_.erase(key); }

IToolTip* SMgrTooltip::GetTip(uint32_t key) const {
  auto it = tips_.find(key);
  return it == tips_.end() ? nullptr : it->second;
}

// --- STooltipCmn

STooltipCmn::STooltipCmn() : SDlgBaseWnd(kCommonToolTipLayout) { own_tooltip_ = false; }

STooltipCmn* CreateCommonToolTip() {
  auto* tip = new STooltipCmn();
  if (!tip->CreateEx(nullptr, kTipStyle, kTipExStyle, 0, 0, 0, 0)) {
    // No window ever existed, so nothing else will free it.
    IToolTip* self = tip;
    delete self;
    return nullptr;
  }
  // Sent by hand so that the handler looks up the text control before the first tip is shown.
  pw::SendMessageW(tip->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  pw::ShowWindow(tip->GetHwnd(), pw::SW_HIDE);
  return tip;
}

// Clears the caller's pointer before the window is destroyed, and leaves a tip of another class
// untouched.
void DestroyCommonToolTip(IToolTip*& tip) {
  auto* common = dynamic_cast<STooltipCmn*>(tip);
  if (!common) return;
  tip = nullptr;
  if (common->GetHwnd()) pw::DestroyWindow(common->GetHwnd());
}

bool STooltipCmn::IsShown() const { return GetHwnd() && pw::IsWindowVisible(GetHwnd()); }

bool STooltipCmn::PreTranslateMessage(MSG* msg) {
  if (GetHwnd()) RelayEvent(msg);
  return false;
}

void STooltipCmn::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int) {
  tip_id_ = id;
  target_ = rect;
  text_ = SStringW(text);
  // A visible tip is resized for its new text at once; a hidden one waits for the next mouse move.
  if (IsShown()) ShowTip(true);
}

void STooltipCmn::ClearTip() {
  tip_id_ = 0;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  target_ = {};
  text_.clear();
}

// A show timer may still be pending; when it fires, ShowTip finds no text and leaves the window
// hidden.
void STooltipCmn::Hide() {
  if (GetHwnd()) {
    pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
    pw::KillTimer(GetHwnd(), kTipHideTimer);
  }
  target_ = {};
  text_.clear();
}

void STooltipCmn::RelayEvent(const MSG* msg) {
  if (!msg || !GetHwnd()) return;
  switch (msg->message) {
    case pw::WM_MOUSEMOVE: {
      POINT pt{pw::GET_X_LPARAM(msg->lParam), pw::GET_Y_LPARAM(msg->lParam)};
      // Right and bottom are exclusive: with a target from 10 to 50, x 50 is outside.
      const bool outside = pt.x < target_.left || pt.x >= target_.right || pt.y < target_.top || pt.y >= target_.bottom;
      if (!IsEmpty(target_) && target_.top != target_.bottom && outside) {
        Hide();
        return;
      }
      if (IsShown() || text_.empty()) return;
      // Each move restarts the delay, so the tip appears only once the pointer has rested.
      pw::KillTimer(GetHwnd(), kTipShowTimer);
      pw::SetTimer(GetHwnd(), kTipShowTimer, static_cast<UINT>(show_delay_), nullptr);
      // Converted only now, because the target above is compared in the window's client
      // coordinates.
      pw::ClientToScreen(msg->hwnd, &pt);
      // Fixes the position in advance; ShowTip starts from wherever the window stands.
      pw::SetWindowPos(GetHwnd(), nullptr, pt.x, pt.y + kTipBelowPointer, 0, 0,
                       pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_NOSENDCHANGING);
      return;
    }
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_MBUTTONDOWN:
    case pw::WM_MBUTTONUP:
      Hide();
      return;
    default:
      return;
  }
}

void STooltipCmn::OnTimer(UINT_PTR id) {
  if (id == kTipShowTimer) {
    pw::KillTimer(GetHwnd(), kTipShowTimer);
    ShowTip(true);
    pw::SetTimer(GetHwnd(), kTipHideTimer, static_cast<UINT>(hide_delay_), nullptr);
  } else if (id == kTipHideTimer) {
    Hide();
  }
}

void STooltipCmn::ShowTip(bool show) {
  if (!show) {
    if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
    target_ = {};
    text_.clear();
    return;
  }
  if (text_.empty() || !GetHwnd()) return;
  if (text_window_) text_window_->SetWindowText(text_);
  // Needed before measuring, so that the size belongs to the new text.
  GetRoot()->RequestRelayout();
  const SIZE want = GetRoot()->GetDesiredSize(-1, -1);
  RECT rc{};
  pw::GetWindowRect(GetHwnd(), &rc);
  if (want.cx > 0) rc.right = rc.left + want.cx;
  if (want.cy > 0) rc.bottom = rc.top + want.cy;
  pw::MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (pw::GetMonitorInfoW(pw::MonitorFromRect(&rc, pw::MONITOR_DEFAULTTONEAREST), &info)) {
    const RECT& mon = info.rcMonitor;
    // Moves the tip back without shrinking it: a right edge of 1930 on a monitor ending at 1920
    // shifts it left by 10.
    if (rc.right > mon.right) {
      rc.left -= rc.right - mon.right;
      rc.right = mon.right;
    }
    if (rc.bottom > mon.bottom) {
      rc.top -= rc.bottom - mon.bottom;
      rc.bottom = mon.bottom;
    }
  }
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW | pw::SWP_NOOWNERZORDER);
}

bool STooltipCmn::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_TIMER:
      OnTimer(wparam);
      return true;
    case pw::WM_INITDIALOG:
      text_window_ = GetRoot()->FindChildByName2<SEdit>(u"txt_tip");
      break;
    case pw::WM_CREATE:
      pw::SetWindowTextW(hwnd, kCommonToolTipTitle);
      break;
    // Swallowed, so a close request does not destroy the window.
    case pw::WM_CLOSE:
      return true;
    default:
      break;
  }
  return SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

void InstallProgramToolTipFactory() {
  SetToolTipFactory([](HWND host) -> std::unique_ptr<IToolTip> {
    // The title set on WM_CREATE marks the common tip's window, which must not get a tool tip of
    // its own.
    if (pw::GetWindowTitle(host) == kCommonToolTipTitle) return nullptr;
    return std::make_unique<SDefaultToolTip>(host);
  });
}

}  // namespace SOUI
