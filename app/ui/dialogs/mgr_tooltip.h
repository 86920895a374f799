// The program's tool tips: one manager per host window in place of the kit's tool tip, which
// hands each control's tip to a common tool tip or to a tool tip registered for that control.
//
// The common tool tip is a small top-level window ("template_stooltipcmn") on the kit's tool-tip
// core (kit/host/tooltip_core.h), following the moves of every window of the loop. It never
// takes activation and ignores WM_CLOSE. Its font, padding and widest line follow the scale of the
// widget whose tip it shows. UI thread only.
#pragma once

#include <map>

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/dialogs/layout_resources.h"
#include "kit/host/tooltip.h"
#include "kit/host/tooltip_core.h"

namespace SOUI {

inline constexpr char16_t kCommonToolTipTitle[] = u"template_stooltipcmn";
inline constexpr char16_t kCommonToolTipLayout[] = u"LAYOUTGLOBAL:dlg_tooltip";
inline constexpr UINT_PTR kTipShowTimer = kToolTipShowTimer;
inline constexpr UINT_PTR kTipHideTimer = kToolTipHideTimer;

class SMgrTooltip : public IToolTip {
 public:
  // Creates the common tool tip (key 0).
  SMgrTooltip();
  // Destroys the common tool tip's window; tool tips registered under other keys are their
  // registrants'.
  ~SMgrTooltip() override;
  SMgrTooltip(const SMgrTooltip&) = delete;
  SMgrTooltip& operator=(const SMgrTooltip&) = delete;

  bool PreTranslateMessage(MSG* msg) override;
  // To the tool tip registered for the control `id` names, else the common one.
  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* msg) override;

  // Stores `tip` under `key` (a control's kit handle); returns the one stored before, or null.
  IToolTip* SetTip(uint32_t key, IToolTip* tip);
  IToolTip* SetTipForWindow(SWindow* window, IToolTip* tip);
  void RemoveTip(uint32_t key);
  IToolTip* GetTip(uint32_t key) const;

 private:
  std::map<uint32_t, IToolTip*> tips_;
};

class STooltipCmn : public IToolTip, public SDlgBaseWnd, private SToolTipCore {
 public:
  STooltipCmn();

  bool PreTranslateMessage(MSG* msg) override;
  void UpdateTip(uint32_t id, const RECT& rect, std::u16string_view text, int scale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* msg) override;
  // Shows the current text (nothing when empty); false hides the tip and forgets the text.
  void ShowTip(bool show = true);

  const SStringW& GetText() const { return TipText(); }
  bool IsShown() const { return IsTipShown(); }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  // The text's look is a style class of the layout's own.
  void OnLayoutLoading(pugi::xml_node soui) override;
  // The window is gone: the object goes with it.
  void OnFinalMessage(HWND) override { delete this; }

 private:
  ~STooltipCmn() override = default;
  HWND TipHwnd() const override { return GetHwnd(); }
  // Moves of every window of the loop.
  bool Follows(HWND) const override { return true; }
  void OnAnchored(POINT at) override;
  // Where the window is (it went below the pointer when the pointer came to rest).
  POINT TipOrigin() const override;
  SIZE MeasureTip(const SStringW& text) override;
  void PlaceTip(const RECT& r) override;

  uint32_t tip_id_ = 0;
  SWindow* text_window_ = nullptr;
  LayoutResources own_resources_;
};

// A common tool tip whose window exists, initialised and hidden; null when the window cannot be
// made.
STooltipCmn* CreateCommonToolTip();
// Destroys the window of a common tool tip (which frees it) and clears `tip`; leaves any other
// kind of tool tip alone.
void DestroyCommonToolTip(IToolTip*& tip);

// The program's tool-tip factory: the kit's tool tip for every host but a common tool tip's.
void InstallProgramToolTipFactory();

}  // namespace SOUI
