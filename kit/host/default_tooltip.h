// The kit's default tool tip: a small topmost popup that shows the hovered widget's "tip".
//
// Fed by its host's loop (RelayEvent): a mouse move inside the tipped widget (re)starts the
// show delay (300 ms); when it passes, the tip appears 24 px below the pointer, kept on the
// monitor, without taking activation, and hides again after 5 s. Leaving the widget, any
// button, or ClearTip hides it. The popup window is made on first use; it has no tip of its
// own. UI thread only.
#pragma once

#include <memory>

#include "kit/host/tooltip.h"

namespace SOUI {

inline constexpr char16_t kToolTipWindowTitle[] = u"kit_tooltip";
inline constexpr UINT kToolTipShowDelay = 300;
inline constexpr UINT kToolTipHideDelay = 5000;

class SDefaultToolTip : public SRecordingToolTip {
 public:
  explicit SDefaultToolTip(HWND host);
  ~SDefaultToolTip() override;

  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* msg) override;

  // The popup (null until first needed) and whether it shows now.
  HWND GetTipHwnd() const;
  bool IsShown() const;

 private:
  class TipWindow;
  friend class TipWindow;
  void OnTimer(UINT_PTR id);
  void Show();
  void Hide();
  bool EnsureWindow();

  HWND host_;
  RECT target_{};
  POINT anchor_{};
  std::unique_ptr<TipWindow> window_;
};

}  // namespace SOUI
