#include "kit/host/default_tooltip.h"

#include <algorithm>

#include "kit/host/shostwnd.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kHideTimer = 2;
constexpr int kPadding = 4;
constexpr int kMaxTextWidth = 600;
}  // namespace

class SDefaultToolTip::TipWindow : public SHostWnd {
 public:
  explicit TipWindow(SDefaultToolTip* owner) : owner_(owner) {}
  SWindow* text = nullptr;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_TIMER && (wparam == kShowTimer || wparam == kHideTimer)) {
      owner_->OnTimer(wparam);
      result = 0;
      return true;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  SDefaultToolTip* owner_;
};

SDefaultToolTip::SDefaultToolTip(HWND host) : host_(host) {}
SDefaultToolTip::~SDefaultToolTip() = default;

HWND SDefaultToolTip::GetTipHwnd() const { return window_ ? window_->GetHwnd() : nullptr; }
bool SDefaultToolTip::IsShown() const { return GetTipHwnd() && pw::IsWindowVisible(GetTipHwnd()); }

bool SDefaultToolTip::EnsureWindow() {
  if (window_ && window_->GetHwnd()) return true;
  window_ = std::make_unique<TipWindow>(this);
  if (!window_->CreateEx(nullptr, pw::WS_POPUP, pw::WS_EX_TOPMOST | pw::WS_EX_NOACTIVATE | pw::WS_EX_TOOLWINDOW, 0, 0,
                         0, 0)) {
    window_.reset();
    return false;
  }
  pw::SetWindowTextW(window_->GetHwnd(), kToolTipWindowTitle);
  window_->GetRoot()->CreateChildren(u"<root><text name=\"txt_tip\" colorBkgnd=\"#ffffff\"/></root>");
  window_->text = window_->FindChildByName(u"txt_tip");
  return window_->text != nullptr;
}

void SDefaultToolTip::UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) {
  SRecordingToolTip::UpdateTip(id, rect, text, scale);
  target_ = rect;
  if (IsShown()) Show();
}

void SDefaultToolTip::ClearTip() {
  SRecordingToolTip::ClearTip();
  Hide();
}

void SDefaultToolTip::Hide() {
  target_ = {};
  SRecordingToolTip::ClearTip();
  if (HWND tip = GetTipHwnd()) {
    pw::KillTimer(tip, kShowTimer);
    pw::KillTimer(tip, kHideTimer);
    pw::ShowWindow(tip, pw::SW_HIDE);
  }
}

void SDefaultToolTip::RelayEvent(const MSG* msg) {
  SRecordingToolTip::RelayEvent(msg);
  if (!msg || msg->hwnd != host_) return;
  switch (msg->message) {
    case pw::WM_MOUSEMOVE: {
      const POINT pt{pw::GET_X_LPARAM(msg->lParam), pw::GET_Y_LPARAM(msg->lParam)};
      if (!pw::IsRectEmpty(target_) && !pw::PtInRect(target_, pt)) {
        Hide();
        return;
      }
      if (IsShown() || text().empty() || !EnsureWindow()) return;
      anchor_ = pt;
      pw::ClientToScreen(host_, &anchor_);
      anchor_.y += 24;
      pw::SetTimer(GetTipHwnd(), kShowTimer, kToolTipShowDelay, nullptr);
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

void SDefaultToolTip::OnTimer(UINT_PTR id) {
  pw::KillTimer(GetTipHwnd(), id);
  if (id == kShowTimer) {
    Show();
    pw::SetTimer(GetTipHwnd(), kHideTimer, kToolTipHideDelay, nullptr);
  } else {
    Hide();
  }
}

void SDefaultToolTip::Show() {
  if (text().empty() || !EnsureWindow()) return;
  window_->text->SetWindowText(text());
  const SIZE want = window_->text->GetDesiredSize(kMaxTextWidth, -1);
  const int w = std::min<int>(want.cx, kMaxTextWidth) + 2 * kPadding;
  const int h = want.cy + 2 * kPadding;
  RECT r{anchor_.x, anchor_.y, anchor_.x + w, anchor_.y + h};
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  pw::GetMonitorInfoW(pw::MonitorFromRect(&r, pw::MONITOR_DEFAULTTONEAREST), &info);
  if (r.right > info.rcMonitor.right)
    r = {r.left - (r.right - info.rcMonitor.right), r.top, info.rcMonitor.right, r.bottom};
  if (r.bottom > info.rcMonitor.bottom)
    r = {r.left, r.top - (r.bottom - info.rcMonitor.bottom), r.right, info.rcMonitor.bottom};
  pw::SetWindowPos(GetTipHwnd(), pw::HWND_TOPMOST, r.left, r.top, w, h, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  window_->text->Move(RECT{kPadding, kPadding, w - kPadding, h - kPadding});
}

}  // namespace SOUI
