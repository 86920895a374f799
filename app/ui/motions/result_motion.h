// "result_motion": the small vector picture of the result views, animated once for 420 ms
// whenever it is played or shown. "mode" picks the picture: 0 nothing found (a check mark),
// 1 file report (two documents and a dot), 2 virus report (a shield with a cross), 3 clean
// complete (the check mark with three rising dots); any other value draws as 0.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SResultMotion : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME_EX(SResultMotion, SWindow, u"result_motion", Window)
 public:
  static constexpr long long kFrameNs = 33'333'000;
  static constexpr double kDurationMs = 420;

  SResultMotion();
  ~SResultMotion() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // Restarts the animation; a negative mode keeps the current one. Hidden, it waits for the
  // next show; with motion off it shows the final picture at once.
  void Play(int mode);
  void OnNextFrame() override;

  int GetMode() const { return mode_; }
  float GetProgress() const { return progress_; }
  bool IsRegistered() const { return registered_ != nullptr; }

  // The picture's numbers for a client size and progress, as painted.
  struct Geometry {
    float scale;        // design units to pixels
    float halo_radius;  // design units
    float ring_sweep;   // degrees from -92
    int main_pen;
    int second_pen;
    int check_pen;  // 0: no check mark drawn
  };
  static Geometry GeometryOf(int w, int h, int mode, float progress);

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  void Leave();

  ISwndContainer* registered_ = nullptr;
  bool motion_;
  int mode_ = 0;
  float progress_ = 1.0f;
  long long start_ns_ = 0;
  long long next_ns_ = 0;
};

}  // namespace SOUI
