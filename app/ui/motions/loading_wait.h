// "scan_wait": the wait spinner of the generate-report and cleaning pages. Nine dots on a ring
// turn 0.78 times a second, painted on a 40 ms frame grid from the host's timeline; the
// spinner is on the timeline only while it and its ancestors are shown with motion on. With
// motion off it paints a still ring at rotation 0.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SLoadingWait : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME_EX(SLoadingWait, SWindow, u"scan_wait", Window)
 public:
  static constexpr long long kFrameNs = 40'000'000;

  SLoadingWait();
  ~SLoadingWait() override;

  // The frame step: on the grid, takes the elapsed time and repaints.
  void OnNextFrame() override;

  bool IsRegistered() const { return registered_ != nullptr; }
  bool IsMotionOn() const { return motion_; }
  long long StartTimeNs() const { return start_ns_; }
  long long NextFrameTimeNs() const { return next_ns_; }
  double Elapsed() const { return elapsed_; }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  // Created from a layout: starts as if shown.
  void OnInitFinished(pugi::xml_node node) override;

 private:
  void OnShown();
  void Join();
  void Leave();

  ISwndContainer* registered_ = nullptr;
  bool motion_;
  long long start_ns_ = 0;
  long long next_ns_ = 0;
  double elapsed_ = 0;
};

}  // namespace SOUI
