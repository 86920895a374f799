// The small controls report rows are built from: the tri-state check glyph, the invisible
// click area around it ("report_check_hit") and the tree toggle that paints its own chevron.
// They carry no report logic; the report views find them by name and set their state.
#pragma once

#include <array>

#include "kit/control/buttons.h"
#include "kit/core/object_factory.h"
#include "kit/window/controls.h"

namespace SOUI {

// "report_check_glyph": "state" 1 checked, 2 partly checked, anything else unchecked, drawn
// with the program's skins "skin_report_check_*" (alpha 128 when disabled, itself or through
// an ancestor). Message-transparent: clicks reach the hit area around it.
class SReportCheckGlyph : public SWindow {
  SOUI_CLASS_NAME_EX(SReportCheckGlyph, SWindow, u"report_check_glyph", Window)
 public:
  SReportCheckGlyph();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  int GetCheckState() const { return state_; }
  // The skin name the state draws with.
  static const char16_t* SkinNameOf(int state);

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  int state_ = 0;
};

// "report_check_hit": a button that paints nothing of its own (no skin, no text); its
// children paint as usual, and a click raises the command event.
class SReportCheckHit : public SButton {
  SOUI_CLASS_NAME_EX(SReportCheckHit, SButton, u"report_check_hit", Window)
 protected:
  void OnPaint(IRenderTarget* rt) override;
};

// "report_tree_toggle": a toggle (toggled = expanded) drawn as a chevron pointing down when
// expanded and right when collapsed.
class SReportTreeToggle : public SToggle {
  SOUI_CLASS_NAME_EX(SReportTreeToggle, SToggle, u"report_tree_toggle", Window)
 public:
  // The chevron's three points and pen width for a client rectangle; width 0: nothing drawn.
  struct Chevron {
    std::array<POINT, 3> points;
    int pen_width;
  };
  static Chevron ChevronOf(const RECT& client, bool expanded);
  void DrawChevron(IRenderTarget* rt);

 protected:
  void OnPaint(IRenderTarget* rt) override { DrawChevron(rt); }
};

// Parses "state" and "mode" texts: decimal, or hexadecimal with "0x"; no number gives 0.
int ParseControlInt(std::u16string_view text);

}  // namespace SOUI
