/*
 * Loads an icon at an edge that follows the control's scale and paints it centred in its own
 * proportions. "src2" stores a source name and a base size, and LoadScaled turns them into a sized
 * load now and at each later scale change. An empty source_ marks an icon that is not reloaded,
 * such as one given to SetIcon. After an icon changes here, UpdateIconInfo must run, because
 * OnPaint takes the proportions from info_.
 */
#include "app/ui/motions/ctrl_icon_ex.h"

#include <cmath>

#include "kit/control/icon_handle.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// Halves round up: 30 at 125 % is 37.5 and gives 38.
int ScaledEdge(int base, int scale) {
  return static_cast<int>(std::floor(static_cast<double>(base) * scale / 100.0 + 0.5));
}

}  // namespace

HRESULT SCtrlIConEx::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src2")) {
    const size_t colon = value.find(u':');
    source_ = SStringW(value.substr(0, colon));
    // Without a size the default edge stands for 100 %, so a scale change still reloads.
    base_size_ = colon == std::u16string_view::npos ? kDefaultIconSize : ParseControlSize(value.substr(colon + 1));
    if (colon == std::u16string_view::npos)
      Replace(LoadIconHandle(source_));
    else
      LoadScaled(GetScale());
    UpdateIconInfo();
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"src")) {
    // The kit's "src" destroys whatever it replaces.
    source_.clear();
    callers_icon_ = false;
  }
  return SIconWnd::SetAttribute(name, value, loading);
}

int SCtrlIConEx::ParseControlSize(std::u16string_view text) {
  // _wtoi: leading blanks, a sign and the leading digits; 0 when none.
  text = TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long v = 0;
  // The limit stops reading after six significant digits, so the value fits an int: "1234567"
  // gives 123456.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i) v = v * 10 + (text[i] - u'0');
  return static_cast<int>(negative ? -v : v);
}

void SCtrlIConEx::Replace(HICON icon) {
  HICON old = GetIcon();
  // Read before the flag is cleared below, since it describes the old icon; the new one belongs to
  // the control.
  const bool destroy = !callers_icon_;
  ReplaceIcon(icon, true);
  callers_icon_ = false;
  if (old && old != icon && destroy) pw::DestroyIcon(old);
}

void SCtrlIConEx::LoadScaled(int scale) {
  const int edge = ScaledEdge(base_size_, scale);
  // A size that parses to zero or less loads nothing and drops the held icon.
  Replace(edge > 0 ? LoadIconHandle(source_ + u":" + U16(std::to_string(edge))) : nullptr);
}

void SCtrlIConEx::SetIcon(HICON icon) {
  if (icon == GetIcon()) return;
  // The base destroys the held icon only when it was the control's own.
  source_.clear();
  SIconWnd::SetIcon(icon);
  callers_icon_ = icon != nullptr;
  UpdateIconInfo();
  Invalidate();
}

bool SCtrlIConEx::UpdateIconInfo() {
  // Cleared first, so a failed read leaves zeros and OnPaint fills the whole content area instead
  // of using old proportions.
  info_ = {};
  HICON icon = GetIcon();
  if (!icon) return false;
  pw::ICONINFOEXW ii;
  ii.cbSize = sizeof ii;
  if (!pw::GetIconInfoExW(icon, &ii)) return false;
  const int got = pw::GetObjectW(ii.hbmColor, sizeof info_, &info_);
  // GetIconInfoExW hands out new bitmaps that the caller must delete, or each reload would leak
  // two.
  pw::DeleteObject(ii.hbmColor);
  pw::DeleteObject(ii.hbmMask);
  return got > 0;
}

void SCtrlIConEx::OnScaleChanged(int scale) {
  if (!source_.empty()) {
    LoadScaled(NormalizeScale(scale));
    UpdateIconInfo();
  }
  SIconWnd::OnScaleChanged(scale);
}

void SCtrlIConEx::OnPaint(IRenderTarget* rt) {
  HICON icon = GetIcon();
  if (!icon) return;
  const RECT c = GetContentRect();
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  const int w = info_.bmWidth, h = info_.bmHeight;
  RECT dest = c;
  if (w >= 1 && h >= 1) {
    int dw, dh;
    const double ratio = static_cast<double>(w) / h;
    // The longer side is fitted and never enlarged; the other follows from the ratio. A 60 × 30
    // icon in 40 × 40 gets dw = 40, dh = 20 and a top offset of 10.
    if (w < h) {
      dh = std::min(h, ch);
      dw = static_cast<int>(ratio * dh);
    } else {
      dw = std::min(w, cw);
      dh = static_cast<int>(dw / ratio);
    }
    const int left = c.left + (cw - dw) / 2, top = c.top + (ch - dh) / 2;
    dest = {left, top, left + dw, top + dh};
  }
  DrawIconHandle(rt, dest, icon);
}

}  // namespace SOUI
