// "scan_motion": the scanning pages' frame animation (an "animateimg" over a skin of 64
// frames). It plays while shown with motion on and otherwise shows the still frame 32. It
// counts the frames its timeline ticks advanced, which the diagnostic probe reads.
#pragma once

#include <cstdint>

#include "kit/control/animate_img.h"

namespace SOUI {

class SScanMotion : public SAnimateImgWnd {
  SOUI_CLASS_NAME_EX(SScanMotion, SAnimateImgWnd, u"scan_motion", Window)
 public:
  static constexpr int kStillFrame = 32;

  SScanMotion();
  void OnNextFrame() override;
  uint64_t GetTimelineFrameCount() const { return frames_; }
  bool IsMotionOn() const { return motion_; }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnInitFinished(pugi::xml_node node) override;

 private:
  // Run after creation and whenever shown.
  void ApplyPolicy();

  bool motion_;
  uint64_t frames_ = 0;
};

}  // namespace SOUI
