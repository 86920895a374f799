/*
 * Paints and drives three button variants: a link that underlines its text under the mouse, a
 * check box with a glyph beside its text, and a toggle whose skin carries a second set of states.
 * The check box and toggle flip their value on mouse release and then hand over to SButton, which
 * updates the button state and sends the command. Painting falls back step by step when a skin,
 * font or application is absent.
 */
#include "kit/control/buttons.h"

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/values/font_desc.h"

namespace SOUI {
namespace {

// Null without an application, so callers can paint before one exists or after it is gone.
ISkinObj* KitSkin(std::u16string_view name) {
  IKitServices* app = KitServices();
  return app ? app->GetSkin(name) : nullptr;
}

}  // namespace

// --- link

HRESULT SLink::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"href")) {
    href_ = SStringW(value);
    return S_FALSE;
  }
  return SButton::SetAttribute(name, value, loading);
}

void SLink::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  const SStringW text = GetWindowText();
  if (text.empty()) return;
  // Has to precede the underlining, which copies the font currently selected in the target.
  BeforePaintEx(rt);
  if (GetState() == WndState_Hover || GetState() == WndState_PushDown) {
    // Hovered links underline their state font.
    if (IFont* f = rt->GetCurrentFont()) {
      FontDesc d = f->Desc();
      d.underline = true;
      IKitServices* app = KitServices();
      if (app && app->GetRenderFactory()) {
        CAutoRefPtr<IFont> under = app->GetRenderFactory()->CreateFont(d);
        // If no underlined font can be made, the text is still drawn, in the plain state font.
        if (under) rt->SelectFont(under.get());
      }
    }
  }
  RECT content = GetContentRect();
  DrawText(rt, text, &content, 0);
}

// --- check

RECT SCheckBox::GlyphRect() const {
  const RECT c = GetContentRect();
  // The square shrinks with a low content area and is centred in a taller one: an edge of 16 in a
  // height of 30 starts 7 below the top.
  const int edge = std::min<int>(c.bottom - c.top, ScaleLength(16, GetScale()));
  const int top = c.top + (c.bottom - c.top - edge) / 2;
  return {c.left, top, c.left + edge, top + edge};
}

SIZE SCheckBox::GetDesiredSize(int width_hint, int height_hint) {
  SIZE s = SButton::GetDesiredSize(width_hint, height_hint);
  // The 16 and the 4 must match GlyphRect and the text offset in OnPaint, or the text is measured
  // for a different width than it is drawn in.
  const int edge = ScaleLength(16, GetScale());
  s.cx += edge + ScaleLength(4, GetScale());
  s.cy = std::max<LONG>(s.cy, edge);
  return s;
}

void SCheckBox::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, false);
  const RECT glyph = GlyphRect();
  ISkinObj* skin = GetBkgndSkin();
  // The window's own skin goes first, then the system one. With neither, only the text is drawn.
  if (!skin) skin = KitSkin(u"_skin.sys.checkbox");
  // The checked pictures follow the unchecked ones, four states further on.
  if (skin) skin->DrawByState(rt, glyph, GetState() + (IsChecked() ? 4 : 0));
  const SStringW text = GetWindowText();
  if (text.empty()) return;
  BeforePaintEx(rt);
  RECT content = GetContentRect();
  content.left = glyph.right + ScaleLength(4, GetScale());
  DrawText(rt, text, &content, DT_VCENTER | DT_SINGLELINE);
}

void SCheckBox::OnLButtonUp(POINT pt) {
  // Read before the base call, which updates the pressed state. The check is flipped before it
  // too, so a handler of the command already sees the new value.
  const bool click = IsPressed() && HitTest(pt);
  if (click) SetCheck(!IsChecked());
  SButton::OnLButtonUp(pt);  // the state, and EVT_CMD for a click
}

// --- toggle

HRESULT SToggle::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"toggled")) {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    // No repaint is requested while the attribute comes from loading; a later change asks for one.
    SetToggle(*n != 0, !loading);
    return S_OK;
  }
  return SButton::SetAttribute(name, value, loading);
}

void SToggle::SetToggle(bool toggled, bool update) {
  if (toggled_ == toggled) return;
  toggled_ = toggled;
  if (update) Invalidate();
}

void SToggle::OnPaint(IRenderTarget* rt) {
  ISkinObj* skin = GetBkgndSkin();
  // Without a skin of its own it paints as an ordinary button, with no sign of the toggled value.
  if (!skin) return SButton::OnPaint(rt);
  PaintBackground(rt, false);
  // The skin has three states per set, none for disabled, so a disabled toggle is drawn as normal.
  // The toggled set is used only if the skin has at least six states; with fewer, both values look
  // the same.
  int state = GetState() == WndState_Disable ? WndState_Normal : GetState();
  if (toggled_ && skin->GetStates() >= 6) state += 3;
  skin->DrawByState(rt, GetClientRect(), state);
}

void SToggle::OnLButtonUp(POINT pt) {
  // Same order as in the check box: the press is tested and the value flipped before SButton ends
  // the press and reports the click.
  const bool click = IsPressed() && HitTest(pt);
  if (click) SetToggle(!toggled_);
  SButton::OnLButtonUp(pt);  // the state, and EVT_CMD for a click
}

}  // namespace SOUI
