/*
 * Moves a tip between waiting, shown and hidden with two timers on its own window. SetTip stores
 * the text and rectangle, RelayTipEvent arms the show timer from mouse moves, and OnTipTimer shows
 * the tip and arms the hide timer. HideTip clears the text, so nothing shows again until the next
 * SetTip.
 */
#include "kit/host/tooltip_core.h"

#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr int kBelowPointer = 24;

bool IsZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

bool SToolTipCore::IsTipShown() const {
  const HWND tip = TipHwnd();
  return tip && pw::IsWindowVisible(tip);
}

void SToolTipCore::SetTip(const RECT& rect, std::u16string_view text) {
  target_ = rect;
  text_ = SStringW(text);
  // The hide timer keeps running, so new text does not extend the tip's time.
  if (IsTipShown()) ShowTipNow();
}

void SToolTipCore::HideTip() {
  if (const HWND tip = TipHwnd()) {
    pw::KillTimer(tip, kToolTipShowTimer);
    pw::KillTimer(tip, kToolTipHideTimer);
    pw::ShowWindow(tip, pw::SW_HIDE);
  }
  target_ = {};
  text_.clear();
  OnTipHidden();
}

void SToolTipCore::RelayTipEvent(const MSG* msg) {
  if (!msg || !Follows(msg->hwnd)) return;
  switch (msg->message) {
    case pw::WM_MOUSEMOVE: {
      POINT pt{pw::GET_X_LPARAM(msg->lParam), pw::GET_Y_LPARAM(msg->lParam)};
      // An all-zero or zero-height target skips this test, so no move then counts as leaving.
      if (!IsZero(target_) && target_.top != target_.bottom && !pw::PtInRect(target_, pt)) {
        HideTip();
        return;
      }
      // A shown tip stays where it is; only a waiting one has its delay restarted and its anchor
      // moved.
      if (IsTipShown() || text_.empty() || !EnsureTipWindow()) return;
      pw::KillTimer(TipHwnd(), kToolTipShowTimer);
      pw::SetTimer(TipHwnd(), kToolTipShowTimer, static_cast<UINT>(show_delay_), nullptr);
      pw::ClientToScreen(msg->hwnd, &pt);
      anchor_ = {pt.x, pt.y + kBelowPointer};
      OnAnchored(anchor_);
      return;
    }
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP:
    case pw::WM_MBUTTONDOWN:
    case pw::WM_MBUTTONUP:
      HideTip();
      return;
    default:
      return;
  }
}

void SToolTipCore::OnTipTimer(UINT_PTR id) {
  if (id == kToolTipShowTimer) {
    // Windows timers repeat, so this one is stopped on its first tick.
    pw::KillTimer(TipHwnd(), kToolTipShowTimer);
    ShowTipNow();
    pw::SetTimer(TipHwnd(), kToolTipHideTimer, static_cast<UINT>(hide_delay_), nullptr);
  } else if (id == kToolTipHideTimer) {
    HideTip();
  }
}

void SToolTipCore::ShowTipNow() {
  if (text_.empty() || !EnsureTipWindow()) return;
  const SIZE want = MeasureTip(text_);
  RECT rc{};
  pw::GetWindowRect(TipHwnd(), &rc);
  const POINT origin = TipOrigin();
  rc = {origin.x, origin.y, origin.x + (want.cx > 0 ? want.cx : rc.right - rc.left),
        origin.y + (want.cy > 0 ? want.cy : rc.bottom - rc.top)};
  pw::MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (pw::GetMonitorInfoW(pw::MonitorFromRect(&rc, pw::MONITOR_DEFAULTTONEAREST), &info)) {
    const RECT& mon = info.rcMonitor;
    // The rectangle shifts without shrinking: a right edge of 1930 against a monitor edge of 1920
    // moves both sides 10 px left.
    if (rc.right > mon.right) {
      rc.left -= rc.right - mon.right;
      rc.right = mon.right;
    }
    if (rc.bottom > mon.bottom) {
      rc.top -= rc.bottom - mon.bottom;
      rc.bottom = mon.bottom;
    }
  }
  PlaceTip(rc);
}

}  // namespace SOUI
