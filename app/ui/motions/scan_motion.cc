/*
 * Chooses between running the frame animation and holding one still frame, on initialization and
 * on each show, and stops it on hide. Frame ticks reach the base class only while the cached
 * motion flag is on.
 */
#include "app/ui/motions/scan_motion.h"

#include "app/ui/motions/motion_policy.h"
#include "platform/win/win_messages.h"

namespace SOUI {

SScanMotion::SScanMotion() : motion_(IsMotionEnabled()) {
  SWindow::SetAttribute(u"msgTransparent", u"1", true);
  SAnimateImgWnd::SetAttribute(u"autoStart", u"0", true);
}

void SScanMotion::ApplyPolicy() {
  motion_ = IsMotionEnabled();
  if (!motion_) {
    Stop();
    SetCurrentFrame(kStillFrame);
    SetDelayCounter(0);
    Invalidate();
    return;
  }
  // Initialization and a following show both come here; a running animation keeps its frame and
  // its count.
  if (IsPlaying()) return;
  frames_ = 0;
  SetDelayCounter(0);
  SetCurrentFrame(0);
  Start();
}

void SScanMotion::OnInitFinished(pugi::xml_node node) {
  SAnimateImgWnd::OnInitFinished(node);
  ApplyPolicy();
}

bool SScanMotion::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != sarnovel::platform::WM_SHOWWINDOW) return SAnimateImgWnd::ProcessSwndMessage(msg, wparam, lparam, result);
  SAnimateImgWnd::ProcessSwndMessage(msg, wparam, lparam, result);
  if (wparam)
    ApplyPolicy();
  else
    Stop();
  return true;
}

void SScanMotion::OnNextFrame() {
  if (!motion_) return;
  // A tick that leaves the frame unchanged is not counted.
  const int before = GetCurrentFrame();
  SAnimateImgWnd::OnNextFrame();
  if (GetCurrentFrame() != before) ++frames_;
}

}  // namespace SOUI
