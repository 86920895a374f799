// The host's fade-in on its timeline.
#include "kit/host/shostwnd.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;

// RegisterTimelineHandler may refuse a handler already listed; AnimateHostWindow avoids that by
// making a new Fade for each run.
void SHostWnd::Fade::Start(DWORD duration_ms) {
  start_ms_ = pw::LayerTickCountMs();
  duration_ms_ = duration_ms;
  running_ = true;
  host_->SetAlpha(0);
  host_->RegisterTimelineHandler(this);
}

void SHostWnd::Fade::OnNextFrame() {
  const uint64_t elapsed = pw::LayerTickCountMs() - start_ms_;
  if (elapsed >= duration_ms_) {
    running_ = false;
    host_->UnregisterTimelineHandler(this);
    host_->SetAlpha(target_);
    return;
  }
  // Here elapsed is below duration_ms_, so the divisor is not zero and the result never exceeds
  // target_: 40 of 80 ms towards 255 gives 10200 / 80 = 127.
  host_->SetAlpha(static_cast<BYTE>(target_ * elapsed / duration_ms_));
}

bool SHostWnd::AnimateHostWindow(DWORD duration_ms, DWORD flags) {
  if (flags != AW_BLEND || !hwnd_ || message_only_) return false;
  // A fade that starts over still ends at the alpha the first one was heading for.
  const BYTE target = fade_ && fade_->running() ? fade_->target() : alpha_;
  // The timeline keeps raw pointers, so the old handler must leave it before the assignment below
  // destroys it.
  if (fade_) UnregisterTimelineHandler(fade_.get());
  fade_ = std::make_unique<Fade>(this, target);
  if (duration_ms == 0) {
    SetAlpha(target);
  } else {
    fade_->Start(duration_ms);
  }
  if (!pw::IsWindowVisible(hwnd_)) pw::ShowWindow(hwnd_, pw::SW_SHOWNA);
  return true;
}

bool SHostWnd::IsFading() const { return fade_ && fade_->running(); }

}  // namespace SOUI
