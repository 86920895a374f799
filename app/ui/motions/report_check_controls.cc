/*
 * Implements the small controls of a report row and the number parser their attributes share. A
 * state text goes through the parser into the glyph's stored state, and a change asks for a
 * repaint, where the state selects a skin. The toggle keeps no drawing state: each paint computes
 * the chevron afresh from the client rectangle and the toggle flag, then strokes it. Painting is
 * skipped when the services, the skin or the pen cannot be had.
 */
#include "app/ui/motions/report_check_controls.h"

#include <algorithm>
#include <cstdint>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

int ParseControlInt(std::u16string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix is dropped only when something follows it: a bare "0x" stays decimal, reads its 0
  // and stops at the x, giving 0.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Leading digits count, as the C library reads them; the value wraps to 32 bits.
  uint32_t value = 0;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  // Negating in unsigned arithmetic avoids signed overflow: "-1" gives 0xFFFFFFFF, which the cast
  // turns into -1.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

SReportCheckGlyph::SReportCheckGlyph() { SWindow::SetAttribute(u"msgTransparent", u"1", true); }

HRESULT SReportCheckGlyph::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"state")) {
    const int state = ParseControlInt(value);
    if (state != state_) {
      state_ = state;
      // While loading, the state is only stored; a later change must request its own repaint.
      if (!loading) Invalidate();
    }
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

const char16_t* SReportCheckGlyph::SkinNameOf(int state) {
  if (state == 1) return u"skin_report_check_checked";
  if (state == 2) return u"skin_report_check_partial";
  return u"skin_report_check_unchecked";
}

void SReportCheckGlyph::OnPaint(IRenderTarget* rt) {
  const RECT client = GetClientRect();
  if (client.right <= client.left || client.bottom <= client.top) return;
  IKitServices* services = KitServices();
  ISkinObj* skin = services ? services->GetSkin(SkinNameOf(state_)) : nullptr;
  if (!skin) return;
  skin->DrawByState(rt, client, 0, IsDisabled(true) ? 128 : 0xFF);
}

void SReportCheckHit::OnPaint(IRenderTarget*) {}

SReportTreeToggle::Chevron SReportTreeToggle::ChevronOf(const RECT& c, bool expanded) {
  const int w = c.right - c.left, h = c.bottom - c.top;
  if (w <= 0 || h <= 0) return {{}, 0};
  // Integer division keeps the pen at 2 up to a shorter side of 23; 32 gives 4.
  const int pen = std::max(2, std::min(w, h) / 8);
  if (expanded)
    return {{POINT{c.left + 35 * w / 100, c.top + 4 * h / 10}, POINT{c.left + w / 2, c.top + 7 * h / 10},
             POINT{c.left + 65 * w / 100, c.top + 4 * h / 10}},
            pen};
  // Offsets are fractions of the box added to its corner: at 16 by 16 the tip is (65 * 16 / 100,
  // 16 / 2) = (10, 8).
  return {{POINT{c.left + 35 * w / 100, c.top + 2 * h / 10}, POINT{c.left + 65 * w / 100, c.top + h / 2},
           POINT{c.left + 35 * w / 100, c.top + 8 * h / 10}},
          pen};
}

void SReportTreeToggle::DrawChevron(IRenderTarget* rt) {
  const Chevron chevron = ChevronOf(GetClientRect(), GetToggle());
  IKitServices* services = KitServices();
  if (chevron.pen_width == 0 || !services) return;
  CAutoRefPtr<IPen> pen =
      services->GetRenderFactory()->CreatePen(PS_SOLID, RGBA(0x4B, 0x55, 0x63, 0xFF), chevron.pen_width);
  if (!pen) return;
  CAutoRefPtr<IPen> old = rt->SelectPen(pen.get());
  rt->DrawLines(chevron.points.data(), chevron.points.size());
  // The former pen goes back before the local reference to the new one is released.
  rt->SelectPen(old.get());
}

}  // namespace SOUI
