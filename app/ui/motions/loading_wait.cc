/*
 * Animates a ring of fading dots from the host's timeline. Being shown restarts the clock and
 * joins the timeline if motion is on; being hidden or destroyed leaves it. Each due tick only
 * stores the elapsed time and asks for a repaint, and OnPaint derives the whole picture from that
 * time, so an extra paint does not advance the motion.
 */
#include "app/ui/motions/loading_wait.h"

#include <cmath>
#include <numbers>

#include "app/ui/motions/motion_policy.h"
#include "platform/win/win_messages.h"

namespace SOUI {

namespace {

LONG Round(float v) { return static_cast<LONG>(std::lroundf(v)); }

}  // namespace

SLoadingWait::SLoadingWait() : motion_(IsMotionEnabled()) { SWindow::SetAttribute(u"msgTransparent", u"1", true); }

SLoadingWait::~SLoadingWait() { Leave(); }

void SLoadingWait::Join() {
  if (registered_) return;
  ISwndContainer* c = GetContainer();
  // Remembers the container that accepted, so Leave unregisters from that one even if the spinner
  // has since moved. After a refusal a later show tries again.
  if (c && c->RegisterTimelineHandler(this)) registered_ = c;
}

void SLoadingWait::Leave() {
  if (!registered_) return;
  registered_->UnregisterTimelineHandler(this);
  registered_ = nullptr;
}

void SLoadingWait::OnShown() {
  // Asked again at each show, so a changed setting takes effect without a new control.
  motion_ = IsMotionEnabled();
  start_ns_ = next_ns_ = MotionClockNs();
  elapsed_ = 0;
  if (!motion_)
    Leave();
  else if (IsVisible(true))
    Join();
}

void SLoadingWait::OnInitFinished(pugi::xml_node node) {
  SWindow::OnInitFinished(node);
  if (IsVisible(true)) OnShown();
}

bool SLoadingWait::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != sarnovel::platform::WM_SHOWWINDOW) return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  if (wparam)
    OnShown();
  else
    Leave();
  result = 0;
  return true;
}

void SLoadingWait::OnNextFrame() {
  if (!motion_) return;
  // A tick that finds the spinner moved to another host or hidden leaves the timeline.
  if (GetContainer() != registered_ || !IsVisible(true)) {
    Leave();
    return;
  }
  const long long now = MotionClockNs();
  // Ticks may come more often than frames. One at 130 ms is painted and sets the next frame to
  // (130 / 40 + 1) * 40 = 160 ms, so one at 150 ms returns here.
  if (now < next_ns_) return;
  elapsed_ = static_cast<double>(now - start_ns_) / 1e9;
  // Missed frames are skipped, not replayed: the next one is the next grid point after now.
  next_ns_ = start_ns_ + ((now - start_ns_) / kFrameNs + 1) * kFrameNs;
  Invalidate();
}

void SLoadingWait::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  const RECT c = GetClientRect();
  const float w = static_cast<float>(c.right - c.left), h = static_cast<float>(c.bottom - c.top);
  // The ring is designed on an 80 unit square, scaled to the shorter side and centred.
  const float s = std::min(w, h) / 80.0f;
  if (s <= 0) return;
  const float cx = static_cast<float>(c.left) + (w - 80 * s) * 0.5f + 40 * s;
  const float cy = static_cast<float>(c.top) + (h - 80 * s) * 0.5f + 40 * s;
  // Only the fraction of a turn is kept: 2 s is 1.56 turns, drawn as 0.56.
  const float rho = static_cast<float>(std::fmod(elapsed_ * 0.78, 1.0) * 2 * std::numbers::pi);
  constexpr float kPi = std::numbers::pi_v<float>;
  for (int i = 0; i < 9; ++i) {
    // Steps of 36° make ten places for nine dots, leaving one gap. The added half turn puts dot 0
    // at the top at rotation 0, as y grows downwards.
    const float theta = static_cast<float>(i) * kPi / 5 + kPi + rho;
    const float x = cx + 28 * s * std::sin(theta), y = cy + 28 * s * std::cos(theta);
    // Falls from 255 at dot 0 to 71 at dot 8.
    const auto alpha = static_cast<BYTE>((1.0f - 0.09f * static_cast<float>(i)) * 255);
    rt->FillEllipse(RECT{Round(x - 6 * s), Round(y - 6 * s), Round(x + 6 * s), Round(y + 6 * s)},
                    RGBA(0x4C, 0x98, 0xF8, alpha));
  }
}

}  // namespace SOUI
