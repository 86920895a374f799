// Buttons over the kit's button: image button ("imgbtn"), link ("link"), check button
// ("check") and toggle ("toggle").
//
// Every one draws its skin by state (normal, hover, pushed, disabled) and raises EVT_CMD on a
// click: a press and a release inside it. A check button flips its checked state and a toggle
// its toggled flag on that release, before the event; a release outside changes nothing.
#pragma once

#include "kit/window/controls.h"

namespace SOUI {

// The skin by state; a skin of fewer states draws state 0 for the missing ones.
class SImageButton : public SButton {
  SOUI_CLASS_NAME_EX(SImageButton, SButton, u"imgbtn", Window)
};

// Text with the hover colour and an underline while hovered ("href" kept for the host).
class SLink : public SButton {
  SOUI_CLASS_NAME_EX(SLink, SButton, u"link", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  const SStringW& GetHref() const { return href_; }

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  SStringW href_;
};

// A box glyph left of the text: skin "skin" (else the system check-box skin) with eight states,
// the four of the unchecked box then the four of the checked one.
class SCheckBox : public SButton {
  SOUI_CLASS_NAME_EX(SCheckBox, SButton, u"check", Window)
 public:
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnLButtonUp(POINT pt) override;
  RECT GlyphRect() const;
};

// A toggled flag drawn through a six-state skin: untoggled normal, hover, pushed, then the
// same toggled; a skin of three states draws the state alone. Disabled draws normal.
class SToggle : public SButton {
  SOUI_CLASS_NAME_EX(SToggle, SButton, u"toggle", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void SetToggle(bool toggled, bool update = true);
  bool GetToggle() const { return toggled_; }

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnLButtonUp(POINT pt) override;

 private:
  bool toggled_ = false;
};

}  // namespace SOUI
