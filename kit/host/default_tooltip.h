// The kit's default tool tip: a small topmost popup that shows the hovered widget's "tip", on the
// shared tool-tip core (host/tooltip_core.h): it follows its own host's moves only. The popup
// window is made on first use; it has no tip of its own. Its font, padding and widest line follow
// the scale of the widget whose tip it shows. UI thread only.
#pragma once

#include <memory>

#include "kit/host/tooltip.h"
#include "kit/host/tooltip_core.h"

namespace SOUI {

inline constexpr char16_t kToolTipWindowTitle[] = u"kit_tooltip";

class SDefaultToolTip : public SRecordingToolTip, private SToolTipCore {
 public:
  explicit SDefaultToolTip(HWND host);
  ~SDefaultToolTip() override;

  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* msg) override;

  // The popup (null until first needed) and whether it shows now.
  HWND GetTipHwnd() const;
  bool IsShown() const { return IsTipShown(); }

 private:
  class TipWindow;
  friend class TipWindow;
  HWND TipHwnd() const override { return GetTipHwnd(); }
  bool EnsureTipWindow() override;
  bool Follows(HWND hwnd) const override { return hwnd == host_; }
  SIZE MeasureTip(const SStringW& text) override;
  void PlaceTip(const RECT& r) override;
  void OnTipHidden() override { SRecordingToolTip::ClearTip(); }

  HWND host_;
  int scale_ = 100;
  std::unique_ptr<TipWindow> window_;
};

}  // namespace SOUI
