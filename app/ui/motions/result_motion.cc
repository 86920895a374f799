/*
 * Plays a short one-shot animation of a result picture: a halo, a ring that closes around it and a
 * symbol chosen by the mode. Play resets the clock and registers with the container's timeline,
 * OnNextFrame turns elapsed time into progress, and OnPaint derives the whole picture from mode
 * and progress. Showing the window restarts the animation; hiding, finishing or destroying it ends
 * the registration. With motion disabled, the finished picture appears at once.
 */
#include "app/ui/motions/result_motion.h"

#include <algorithm>
#include <cmath>

#include "app/ui/motions/motion_policy.h"
#include "app/ui/motions/report_check_controls.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "platform/win/win_messages.h"

namespace SOUI {

namespace {

// Side of the square the picture is laid out on; its centre is (56, 56).
constexpr float kDesign = 112;

float Eased(float progress) {
  const float t = std::clamp(progress, 0.0f, 1.0f);
  // Fast start, slow end: half the time already gives 1 - 0.125 = 0.875.
  return 1 - (1 - t) * (1 - t) * (1 - t);
}

// Maps design units into the client rectangle.
struct Mapper {
  // Scale and offsets: x * s + ox. A 224 by 112 client gives s = 1 and ox = 56, centring the
  // square.
  float s, ox, oy;
  POINT At(float x, float y) const {
    return {static_cast<LONG>(std::lroundf(x * s + ox)), static_cast<LONG>(std::lroundf(y * s + oy))};
  }
  RECT Rect(float l, float t, float r, float b) const {
    const POINT a = At(l, t), z = At(r, b);
    return {a.x, a.y, z.x, z.y};
  }
};

// Selects a pen for its own strokes only; a pen that cannot be made skips them.
template <class F>
void WithPen(IRenderTarget* rt, COLORREF color, int width, F strokes) {
  IKitServices* services = KitServices();
  if (!services) return;
  CAutoRefPtr<IPen> pen = services->GetRenderFactory()->CreatePen(PS_SOLID, color, width);
  if (!pen) return;
  CAutoRefPtr<IPen> old = rt->SelectPen(pen.get());
  strokes();
  rt->SelectPen(old.get());
}

}  // namespace

SResultMotion::SResultMotion() : motion_(IsMotionEnabled()) { SWindow::SetAttribute(u"msgTransparent", u"1", true); }

// The timeline holds a pointer to this object, so it must be withdrawn before the object goes.
SResultMotion::~SResultMotion() { Leave(); }

HRESULT SResultMotion::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"mode")) {
    const int mode = ParseControlInt(value);
    if (mode != mode_) {
      mode_ = mode;
      if (!loading) Invalidate();
    }
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SResultMotion::Leave() {
  if (!registered_) return;
  // Unregisters from the container that accepted the handler, which may no longer be the current
  // one; clearing the pointer makes repeated calls harmless.
  registered_->UnregisterTimelineHandler(this);
  registered_ = nullptr;
}

void SResultMotion::Play(int mode) {
  // A negative mode replays the current one, as a show does.
  if (mode >= 0) mode_ = mode;
  motion_ = IsMotionEnabled();
  start_ns_ = next_ns_ = MotionClockNs();
  if (!motion_) {
    progress_ = 1.0f;
    Leave();
    Invalidate();
    return;
  }
  progress_ = 0.0f;
  if (IsVisible(true)) {
    // A replay during a running animation keeps its registration and only restarts the clock.
    if (!registered_) {
      ISwndContainer* c = GetContainer();
      if (c && c->RegisterTimelineHandler(this)) registered_ = c;
    }
  } else {
    // The next show plays it again from its start.
    Leave();
  }
  Invalidate();
}

bool SResultMotion::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != sarnovel::platform::WM_SHOWWINDOW) return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  // The base class handles the message first, so the visibility test in Play runs after it.
  SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  if (wparam)
    Play(-1);
  else
    Leave();
  result = 0;
  return true;
}

void SResultMotion::OnNextFrame() {
  if (!motion_ || progress_ >= 1.0f) return;
  // After a move to another container, the registration with the old one is dropped.
  if (GetContainer() != registered_) {
    Leave();
    return;
  }
  const long long now = MotionClockNs();
  if (now < next_ns_) return;
  // Due times stay on a grid counted from the start: a call 2.5 frames in sets the next to frame
  // 3, so late calls skip frames instead of catching up.
  next_ns_ = start_ns_ + ((now - start_ns_) / kFrameNs + 1) * kFrameNs;
  progress_ = static_cast<float>(std::clamp(static_cast<double>(now - start_ns_) / 1e6 / kDurationMs, 0.0, 1.0));
  Invalidate();
  // The repaint requested above still draws the final picture; no further frames are needed after
  // it.
  if (progress_ >= 1.0f) Leave();
}

SResultMotion::Geometry SResultMotion::GeometryOf(int w, int h, int mode, float progress) {
  Geometry g{};
  g.scale = static_cast<float>(std::min(w, h)) / kDesign;
  if (g.scale <= 0) return g;
  const float e = Eased(progress);
  g.halo_radius = (e * 0.18f + 0.82f) * 42;
  // The factor 1.18 closes the ring early, once the eased value reaches about 0.85, which is a
  // little under half the time.
  g.ring_sweep = std::min(1.18f * e, 1.0f) * 360;
  g.main_pen = std::max(2, static_cast<int>(std::lroundf(3 * g.scale)));
  g.second_pen = std::max(1, g.main_pen - 1);
  // Modes other than 1 and 2 get the check mark, mode 3 included.
  if (mode != 1 && mode != 2) {
    const float u = std::clamp((e - 0.34f) / 0.66f, 0.0f, 1.0f);
    // The mark waits until the eased value passes 0.34; width 0 means not yet drawn. At scale 1
    // the pen then grows from 4 to 5.
    g.check_pen = u > 0 ? std::max(2, static_cast<int>(std::lroundf((u + 3.5f) * g.scale))) : 0;
  }
  return g;
}

void SResultMotion::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  const RECT c = GetClientRect();
  const int w = c.right - c.left, h = c.bottom - c.top;
  const Geometry g = GeometryOf(w, h, mode_, progress_);
  if (g.scale <= 0) return;
  const float s = g.scale;
  const Mapper m{s, static_cast<float>(c.left) + (static_cast<float>(w) - kDesign * s) * 0.5f,
                 static_cast<float>(c.top) + (static_cast<float>(h) - kDesign * s) * 0.5f};
  const float e = Eased(progress_);
  const bool virus = mode_ == 2;
  const COLORREF main = virus ? RGBA(0xE0, 0x5E, 0x53, 248) : RGBA(0x0F, 0x7F, 0xC4, 248);
  const COLORREF second = virus ? RGBA(0xF2, 0xA6, 0x4A, 216) : RGBA(0x55, 0xC2, 0xEE, 232);
  const COLORREF halo = virus ? RGBA(0xE0, 0x5E, 0x53, 24) : RGBA(0x55, 0xC2, 0xEE, 24);

  const float r = g.halo_radius;
  // The halo and the ring share this rectangle, so both grow from radius 34.44 to 42 together.
  const RECT ring = m.Rect(56 - r, 56 - r, 56 + r, 56 + r);
  rt->FillEllipse(ring, halo);
  if (g.ring_sweep > 0) WithPen(rt, second, g.second_pen, [&] { rt->DrawArc(ring, -92.0f, g.ring_sweep, false); });

  if (mode_ == 1) {
    WithPen(rt, second, g.second_pen, [&] { rt->DrawRoundRect(m.Rect(31, 34, 66, 71), POINT{6, 6}); });
    WithPen(rt, main, g.main_pen, [&] { rt->DrawRoundRect(m.Rect(45, 42, 80, 79), POINT{6, 6}); });
    // Alpha rises from 96 to 240, which stays within a byte.
    rt->FillEllipse(m.Rect(72, 27, 84, 39), RGBA(0xF2, 0xA6, 0x4A, static_cast<BYTE>(96 + 144 * e)));
  } else if (mode_ == 2) {
    // The first point is repeated at the end to close the outline.
    const POINT shield[] = {m.At(56, 28), m.At(79, 36), m.At(75, 64), m.At(56, 82),
                            m.At(37, 64), m.At(33, 36), m.At(56, 28)};
    WithPen(rt, main, g.main_pen, [&] { rt->DrawLines(shield, std::size(shield)); });
    WithPen(rt, second, g.second_pen, [&] {
      const POINT down[] = {m.At(56, 44), m.At(56, 65)};
      const POINT across[] = {m.At(46, 54.5f), m.At(66, 54.5f)};
      rt->DrawLines(down, 2);
      rt->DrawLines(across, 2);
    });
  } else {
    if (g.check_pen > 0) {
      const POINT check[] = {m.At(34, 57), m.At(49, 71), m.At(79, 39)};
      WithPen(rt, main, g.check_pen, [&] { rt->DrawLines(check, std::size(check)); });
    }
    if (mode_ == 3) {
      // Three dots rise 10 units and fade to about half as they go; at rest they stay there.
      for (int i = 0; i < 3; ++i) {
        // Each dot trails the one before by 0.1: at e = 0.5 they have risen 6, 5 and 4 units, and
        // the last arrives exactly at e = 1.
        const float v = std::clamp(1.2f * e - 0.1f * static_cast<float>(i), 0.0f, 1.0f);
        const auto alpha = static_cast<BYTE>((1 - 0.45f * v) * 160);
        const float x = 27.0f + 17.0f * static_cast<float>(i);
        rt->FillEllipse(m.Rect(x, 87 - 10 * v, x + 5, 92 - 10 * v), RGBA(0x55, 0xC2, 0xEE, alpha));
      }
    }
  }
}

}  // namespace SOUI
