/*
 * Shows tips in a popup that is itself a small host window holding one text widget. UpdateTip
 * records the tip and its scale and passes it to the shared core; the overridden hooks then make,
 * measure and place the popup. MeasureTip and PlaceTip use window_ unchecked, so EnsureTipWindow
 * must have succeeded before either runs.
 */
#include "kit/host/default_tooltip.h"

#include <algorithm>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {
// At 100 %; the tip follows the hovered widget's scale.
constexpr int kPadding = 4;
constexpr int kMaxTextWidth = 600;
}  // namespace

class SDefaultToolTip::TipWindow : public SHostWnd {
 public:
  explicit TipWindow(SDefaultToolTip* owner) : owner_(owner) {}
  SWindow* text = nullptr;

 protected:
  // The two tip timers are taken before the base class, which would find neither id in its own
  // timer table and leave them to default handling.
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_TIMER && (wparam == kToolTipShowTimer || wparam == kToolTipHideTimer)) {
      owner_->OnTipTimer(wparam);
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

bool SDefaultToolTip::EnsureTipWindow() {
  // A popup destroyed from outside leaves window_ set with a null handle, so both are tested and a
  // new one is made.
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
  // Set before SetTip, so that any measuring it leads to uses this tip's scale.
  scale_ = NormalizeScale(scale);
  SetTip(rect, text);
}

void SDefaultToolTip::ClearTip() { HideTip(); }

void SDefaultToolTip::RelayEvent(const MSG* msg) {
  SRecordingToolTip::RelayEvent(msg);
  RelayTipEvent(msg);
}

SIZE SDefaultToolTip::MeasureTip(const SStringW& text) {
  window_->SetScale(scale_);
  window_->text->SetWindowText(text);
  const int most = ScaleLength(kMaxTextWidth, scale_), pad = ScaleLength(kPadding, scale_);
  const SIZE want = window_->text->GetDesiredSize(most, -1);
  // At scale 100 a text of 80 by 16 gives 88 by 24, and one wanting 650 is held to 600 + 8 = 608
  // wide.
  return {std::min<int>(want.cx, most) + 2 * pad, want.cy + 2 * pad};
}

void SDefaultToolTip::PlaceTip(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  pw::SetWindowPos(GetTipHwnd(), pw::HWND_TOPMOST, r.left, r.top, w, h, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  const int pad = ScaleLength(kPadding, scale_);
  // Insets the text by the same padding MeasureTip added around it.
  window_->text->Move(RECT{pad, pad, w - pad, h - pad});
}

}  // namespace SOUI
