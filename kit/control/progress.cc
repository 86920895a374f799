/*
 * Keeps an integer value within a range and paints it as a bar over a background skin. Attributes,
 * SetRange and SetValue change the shared numbers and clamp the value; OnPaint later takes the
 * bar's extent from GetBarRect, which works it out afresh from them.
 */
#include "kit/control/progress.h"

#include <algorithm>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

HRESULT SProgress::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const bool is_min = EqualsNoCase(name, u"min"), is_max = EqualsNoCase(name, u"max");
  if (is_min || is_max || EqualsNoCase(name, u"value")) {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    if (is_min)
      min_ = *n;
    else if (is_max)
      max_ = *n;
    else
      value_ = *n;
    // std::clamp needs its lower bound first, so a reversed range such as min 100, max 0 is put in
    // order here.
    value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_));
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"bkgndSkin") || EqualsNoCase(name, u"posSkin")) {
    (EqualsNoCase(name, u"posSkin") ? pos_skin_ : bkgnd_skin_) = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SProgress::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  SetValue(value_);
  // SetValue returns early when the value is unchanged, yet a new range still alters the filled
  // share.
  Invalidate();
}

void SProgress::SetValue(int value) {
  value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  Invalidate();
}

RECT SProgress::GetBarRect() const {
  RECT r = GetClientRect();
  // Widened because max_ − min_ can exceed an int. With range 0 to 200, value 50 and width 300,
  // the bar is 300 * 50 / 200 = 75 px; an empty or reversed range gives 0.
  const int64_t span = static_cast<int64_t>(max_) - min_;
  const int64_t done = static_cast<int64_t>(value_) - min_;
  const int64_t w = r.right - r.left;
  r.right = r.left + static_cast<LONG>(span > 0 ? w * done / span : 0);
  return r;
}

void SProgress::OnPaint(IRenderTarget* rt) {
  IKitServices* app = KitServices();
  if (!app) return;
  PaintBackground(rt, false);
  const RECT client = GetClientRect();
  ISkinObj* bkgnd = app->GetSkin(bkgnd_skin_.empty() ? u"_skin.sys.prog.bkgnd" : bkgnd_skin_);
  if (bkgnd) bkgnd->DrawByState(rt, client, 0);
  const RECT bar = GetBarRect();
  if (bar.right <= bar.left) return;
  ISkinObj* pos = app->GetSkin(pos_skin_.empty() ? u"_skin.sys.prog.bar" : pos_skin_);
  if (pos) pos->DrawByState(rt, bar, 0);
}

}  // namespace SOUI
