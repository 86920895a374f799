/*
 * Turns skin attributes into stored colours, margins and image settings, and draws one state from
 * them. Each SetAttribute looks in a table that is built once and shared by all objects of its
 * class, then passes names the table does not answer to the base class; an image frame thus takes
 * the image list's attributes too. For image skins, StateRect cuts the source slice out of the
 * picture by the size GetSkinSize works out, and the render target stretches, tiles or nine-slices
 * it.
 */
#include "kit/skin/skins.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/res/ui_def.h"

namespace SOUI {
namespace {

// Up to four comma-separated non-negative integers ("a", "a,b", "a,b,c,d"); nullopt for an
// empty or malformed piece or more than four.
struct IntParts {
  int v[4];
  size_t size = 0;
  int operator[](size_t i) const { return v[i]; }
};
// Walks from comma to comma, taking the end of the text as the last comma. "4,6" gives 4 from
// offset 0, then 6 from offset 2, and returns with size 2. A trailing comma leaves one more, empty
// piece to parse, so "4," is refused.
std::optional<IntParts> IntList(std::u16string_view v) {
  IntParts out;
  for (size_t start = 0;;) {
    const size_t comma = std::min(v.find(u',', start), v.size());
    auto n = ParseInt(v.substr(start, comma - start));
    // The size test stands before the store, so a fifth number is refused instead of written past
    // v[3].
    if (!n || *n < 0 || out.size == 4) return std::nullopt;
    out.v[out.size++] = *n;
    if (comma == v.size()) return out;
    start = comma + 1;
  }
}

}  // namespace

HRESULT SSkinColorRect::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  static const SAttrTable<SSkinColorRect> table = [] {
    SAttrTable<SSkinColorRect> t;
    static constexpr std::u16string_view kStates[] = {u"normal", u"hover", u"pushdown", u"disable"};
    for (int i = 0; i < 4; ++i) {
      // i is captured by value because the setter lives on in the static table after the loop has
      // ended. A colour that does not resolve leaves the earlier one in place.
      auto setter = [i](SSkinColorRect& s, std::u16string_view v, bool) {
        auto c = SUiDef::Get().GetColor(v);
        if (!c) return E_FAIL;
        s.colors_[i] = *c;
        return S_OK;
      };
      t.Add(kStates[i], setter);
      t.Add(SStringW(u"color") + SStringW(kStates[i]), setter);
    }
    t.Add(u"radius", [](SSkinColorRect& s, std::u16string_view v, bool) {
      auto r = IntList(v);
      if (!r || r->size > 2) return E_FAIL;
      // One number serves both axes: "4" gives {4, 4}, "4,6" gives {4, 6}.
      s.radius_ = {(*r)[0], r->size == 2 ? (*r)[1] : (*r)[0]};
      return S_OK;
    });
    t.Add(u"border", [](SSkinColorRect& s, std::u16string_view v, bool) {
      auto c = SUiDef::Get().GetColor(v);
      if (!c) return E_FAIL;
      s.border_ = *c;
      return S_OK;
    });
    t.Add(u"borderWidth", [](SSkinColorRect& s, std::u16string_view v, bool) {
      auto w = IntList(v);
      if (!w || w->size != 1) return E_FAIL;
      s.border_width_ = (*w)[0];
      return S_OK;
    });
    return t;
  }();
  // Only an empty result goes on to the base class. E_FAIL from a setter is a result and is
  // returned as it stands.
  if (auto r = table.Apply(*this, name, value, loading)) return *r;
  return ISkinObj::SetAttribute(name, value, loading);
}

void SSkinColorRect::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  if (!rt) return;
  // Scales the colour's own alpha by the caller's and keeps the other 24 bits: 128 with 128 gives
  // 128 * 128 / 255 = 64, and 255 leaves the colour as it was.
  auto faded = [alpha](COLORREF c) {
    return (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
  };
  // The range is tested before the index is used. A state without a colour falls back to normal;
  // if normal has none either, the fill is skipped but the border below is still drawn.
  if (state < 0 || state > 3 || colors_[state] == CR_INVALID) state = 0;
  if (const COLORREF c = colors_[state]; c != CR_INVALID) {
    if (radius_.x > 0 || radius_.y > 0) {
      rt->FillRoundRect(rect, radius_, faded(c));
    } else {
      rt->FillSolidRect(rect, faded(c));
    }
  }
  if (border_ != CR_INVALID && border_width_ > 0) rt->FillRoundRectFrame(rect, radius_, border_width_, faded(border_));
}

HRESULT SSkinImgList::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  static const SAttrTable<SSkinImgList> table = [] {
    SAttrTable<SSkinImgList> t;
    t.Add(u"src", [](SSkinImgList& s, std::u16string_view v, bool) {
      if (!s.image_.SetSrc(v)) {
        KitLog("skin " + U8(s.GetName()) + ": image \"" + U8(v) + "\" not loaded");
        return E_FAIL;
      }
      return S_OK;
    });
    t.Add(u"states", [](SSkinImgList& s, std::u16string_view v, bool) {
      auto n = ParseInt(v);
      // GetSkinSize divides by states_, so it must never become 0.
      if (!n || *n < 1 || *n > 64) return E_FAIL;
      s.states_ = *n;
      return S_OK;
    });
    t.Bool(u"vertical", &SSkinImgList::vertical_);
    t.Bool(u"tile", &SSkinImgList::tile_);
    t.Add(u"filterLevel", [](SSkinImgList& s, std::u16string_view v, bool) {
      auto n = ParseInt(v);
      if (!n || *n < 0 || *n > 3) return E_FAIL;
      s.filter_ = static_cast<UINT>(*n);
      return S_OK;
    });
    return t;
  }();
  if (auto r = table.Apply(*this, name, value, loading)) return *r;
  return ISkinObj::SetAttribute(name, value, loading);
}

// For an image 8 wide with 4 states side by side, one state is 2 wide and state 2 covers columns 4
// to 6, the right edge excluded. A state out of range takes the first slice.
RECT SSkinImgList::StateRect(int state) const {
  const SIZE size = GetSkinSize();
  if (state < 0 || state >= states_) state = 0;
  return vertical_ ? RECT{0, state * size.cy, size.cx, (state + 1) * size.cy}
                   : RECT{state * size.cx, 0, (state + 1) * size.cx, size.cy};
}

// The size of one state, not of the image. The division drops a remainder: 10 columns in 4 states
// give 2 each, and the last 2 columns belong to no state.
SIZE SSkinImgList::GetSkinSize() const {
  IBitmap* image = image_.Get();
  if (!image) return {};
  return vertical_ ? SIZE{image->Width(), image->Height() / states_} : SIZE{image->Width() / states_, image->Height()};
}

void SSkinImgList::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  IBitmap* image = image_.Get();
  if (!rt || !image) return;
  const RECT src = StateRect(state);
  rt->DrawBitmapEx(rect, image, &src, ExpandMode(), alpha);
}

HRESULT SSkinImgFrame::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  static const SAttrTable<SSkinImgFrame> table = [] {
    SAttrTable<SSkinImgFrame> t;
    t.Add(u"margin", [](SSkinImgFrame& s, std::u16string_view v, bool) {
      auto m = IntList(v);
      if (!m || (m->size != 2 && m->size != 4)) return E_FAIL;
      // Two numbers are mirrored: "4,6" sets left and right to 4, top and bottom to 6.
      s.margin_ = m->size == 2 ? RECT{(*m)[0], (*m)[1], (*m)[0], (*m)[1]} : RECT{(*m)[0], (*m)[1], (*m)[2], (*m)[3]};
      return S_OK;
    });
    for (auto [key, side] : {std::pair{u"left", &RECT::left}, std::pair{u"top", &RECT::top},
                             std::pair{u"right", &RECT::right}, std::pair{u"bottom", &RECT::bottom}}) {
      // Writes one side and leaves the other three, so the order of attributes counts: a "margin"
      // that comes after "left" overwrites it.
      t.Add(key, [side = side](SSkinImgFrame& s, std::u16string_view v, bool) {
        auto n = ParseInt(v);
        if (!n || *n < 0) return E_FAIL;
        s.margin_.*side = *n;
        return S_OK;
      });
    }
    return t;
  }();
  if (auto r = table.Apply(*this, name, value, loading)) return *r;
  return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  IBitmap* image = image_.Get();
  if (!rt || !image) return;
  const RECT src = StateRect(state);
  rt->DrawBitmap9Patch(rect, image, &src, margin_, ExpandMode(), alpha);
}

void RegisterKitSkins(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SSkinColorRect>();
  mgr.TplRegisterFactory<SSkinImgList>();
  mgr.TplRegisterFactory<SSkinImgFrame>();
  mgr.TplRegisterFactory<SSkinImage>();
}

}  // namespace SOUI
