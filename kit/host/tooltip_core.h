// The timing and placement every tool tip of the kit's kind shares (the kit's default tip and
// the program's common tool tip): fed by the loop, a mouse move inside the tipped widget
// (re)starts the show delay (300 ms); when it passes, the text shows 24 px below the pointer,
// pushed back inside the nearest monitor's right and bottom edges (not its left and top ones),
// and hides again after 5 s. Leaving the widget's rectangle, any button press or release (not a
// double click), or ClearTip hides it. A tip supplies its window, measures its text and places
// the window. UI thread only.
#pragma once

#include "kit/core/kit_types.h"

namespace SOUI {

inline constexpr UINT kToolTipShowDelay = 300;
inline constexpr UINT kToolTipHideDelay = 5000;
// Timers of the tip's window.
inline constexpr UINT_PTR kToolTipShowTimer = 1;
inline constexpr UINT_PTR kToolTipHideTimer = 2;

class SToolTipCore {
 public:
  virtual ~SToolTipCore() = default;
  const SStringW& TipText() const { return text_; }
  bool IsTipShown() const;

 protected:
  // The hovered widget's rectangle (client coordinates of the host) and tip; a shown tip takes
  // the new text at once.
  void SetTip(const RECT& rect, std::u16string_view text);
  // Hides the tip and forgets the widget and the text.
  void HideTip();
  void RelayTipEvent(const MSG* msg);
  void OnTipTimer(UINT_PTR id);
  // Shows the current text (nothing when empty) at TipOrigin(), kept on the monitor.
  void ShowTipNow();

  // The tip's window; null until it exists.
  virtual HWND TipHwnd() const = 0;
  // Makes the window when the tip makes it on first use; false when there is none.
  virtual bool EnsureTipWindow() { return TipHwnd() != nullptr; }
  // Whether moves over `hwnd` concern the tip.
  virtual bool Follows(HWND hwnd) const = 0;
  // The pointer came to rest at `at` (screen, already below the pointer): the show delay runs.
  virtual void OnAnchored(POINT at) { (void)at; }
  // Where the tip's top-left corner goes before it is kept on the monitor.
  virtual POINT TipOrigin() const { return anchor_; }
  // Puts the text into the window and answers the window's size (a side of 0: unchanged).
  virtual SIZE MeasureTip(const SStringW& text) = 0;
  // Shows the window at `r` (screen), topmost, without activating it.
  virtual void PlaceTip(const RECT& r) = 0;
  // The tip was hidden (and its text forgotten).
  virtual void OnTipHidden() {}

  int show_delay_ = static_cast<int>(kToolTipShowDelay);
  int hide_delay_ = static_cast<int>(kToolTipHideDelay);

 private:
  SStringW text_;
  RECT target_{};
  POINT anchor_{};
};

}  // namespace SOUI
