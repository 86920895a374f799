/*
 * Steps through the states of a background skin as animation frames, driven by the container's
 * timeline. Each tick reaches OnNextFrame, which leaves the timeline if the window is hidden or
 * has moved, and otherwise lets FrameStep count ticks and advance. Start, a show message and
 * painting all go through Join, which tests the conditions itself; Stop, hiding and destruction go
 * through Leave. The GIF variant changes only how long a frame stays.
 */
#include "kit/control/animate_img.h"

#include <algorithm>

#include "kit/core/kit_string.h"
#include "kit/skin/more_skins.h"

namespace SOUI {

// Without this the container would keep a pointer to a destroyed handler and call it on the next
// tick.
SAnimateImgWnd::~SAnimateImgWnd() { Leave(); }

HRESULT SAnimateImgWnd::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const bool speed = EqualsNoCase(name, u"speed"), repeat = EqualsNoCase(name, u"repeat");
  if (speed || repeat || EqualsNoCase(name, u"autoStart")) {
    auto n = ParseInt(value);
    // speed may be 0 and repeat may be -1; anything lower fails and leaves the old value.
    if (!n || (speed && *n < 0) || (repeat && *n < -1)) return E_FAIL;
    if (speed)
      speed_ = *n;
    else if (repeat)
      repeat_ = *n;
    else
      auto_start_ = *n != 0;
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SAnimateImgWnd::OnInitFinished(pugi::xml_node node) {
  SWindow::OnInitFinished(node);
  if (auto_start_) Start();
}

int SAnimateImgWnd::GetFrameCount() const {
  ISkinObj* skin = GetBkgndSkin();
  return skin ? skin->GetStates() : 0;
}

void SAnimateImgWnd::Start() {
  // A second Start while playing resets nothing. After a Stop, playback resumes from the current
  // frame, as only the round and tick counters are cleared.
  if (playing_) return;
  playing_ = true;
  rounds_ = 0;
  ticks_ = 0;
  Join();
}

void SAnimateImgWnd::Stop() {
  playing_ = false;
  Leave();
}

void SAnimateImgWnd::SetCurrentFrame(int frame) {
  // The value is stored unclamped; OnPaint limits it to the states the skin has.
  if (frame == frame_) return;
  frame_ = frame;
  Invalidate();
}

void SAnimateImgWnd::Join() {
  if (registered_ || !playing_ || !IsVisible(true)) return;
  ISwndContainer* c = GetContainer();
  // Outside a host tree the first paint joins.
  if (!c) return;
  // The container is remembered so that Leave unregisters from the one that was joined, even if
  // the window has since moved to another.
  if (c->RegisterTimelineHandler(this)) registered_ = c;
}

void SAnimateImgWnd::Leave() {
  if (!registered_) return;
  registered_->UnregisterTimelineHandler(this);
  registered_ = nullptr;
}

// Integer division: speed 50 gives 5 ticks, 59 also 5, and anything below 20 gives 1.
int SAnimateImgWnd::FrameTicks() const { return std::max(1, speed_ / 10); }

bool SAnimateImgWnd::FrameStep() {
  const int count = GetFrameCount();
  if (!playing_ || count <= 0) return false;
  if (++ticks_ < FrameTicks()) return false;
  ticks_ = 0;
  int next = frame_ + 1;
  if (next >= count) {
    ++rounds_;
    // With 3 frames and repeat 2 the frames run 0 1 2 0 1 2, then the second wrap makes rounds_ 2
    // and playback stops with frame 2 still showing. repeat 0 stops after one round, like 1.
    if (repeat_ >= 0 && rounds_ >= repeat_) {
      Stop();
      return false;
    }
    next = 0;
  }
  // A skin with a single frame wraps to itself and needs no repaint.
  if (next == frame_) return false;
  SetCurrentFrame(next);
  return true;
}

bool SAnimateImgWnd::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == sarnovel::platform::WM_SHOWWINDOW) {
    if (wparam)
      Join();
    else
      Leave();
    result = 0;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

void SAnimateImgWnd::OnNextFrame() {
  // A different container means the window was moved: it leaves the old timeline here, and the
  // next paint joins the new one.
  if (!IsVisible(true) || GetContainer() != registered_) {
    Leave();
    return;
  }
  FrameStep();
}

void SAnimateImgWnd::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, false);
  if (playing_ && !registered_) Join();
  ISkinObj* skin = GetBkgndSkin();
  if (!skin) return;
  const int count = skin->GetStates();
  // The frame may lie outside the range after SetCurrentFrame or a change of skin, so it is
  // clamped; a skin reporting no states is drawn with state 0.
  skin->DrawByState(rt, GetClientRect(), count > 0 ? std::clamp(frame_, 0, count - 1) : 0);
}

// A delay of 44 gives 4 ticks, 45 gives 5, and 0 still gives 1. With any other kind of skin the
// "speed" setting applies.
int SGifPlayer::FrameTicks() const {
  const auto* ani = dynamic_cast<const SSkinAni*>(GetBkgndSkin());
  if (!ani) return SAnimateImgWnd::FrameTicks();
  // The frame's own delay, rounded to timeline ticks.
  return std::max(1, (ani->GetFrameDelay(GetCurrentFrame()) + 5) / 10);
}

}  // namespace SOUI
