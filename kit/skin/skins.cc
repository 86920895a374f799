#include "kit/skin/skins.h"

#include "kit/app/application.h"
#include "kit/core/kit_log.h"
#include "kit/res/ui_def.h"

namespace SOUI {
namespace {

// "a" or "a,b" or "a,b,c,d" non-negative integers.
std::optional<std::vector<int>> IntList(std::u16string_view v) {
  std::vector<int> out;
  for (auto part : Split(v, u',')) {
    auto n = ParseInt(part);
    if (!n || *n < 0) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

}  // namespace

HRESULT SSkinColorRect::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  static constexpr std::u16string_view kStates[] = {u"normal", u"hover", u"pushdown", u"disable"};
  for (int i = 0; i < 4; ++i) {
    if (EqualsNoCase(name, kStates[i]) ||
        EqualsNoCase(name, SStringW(u"color") + SStringW(kStates[i]))) {
      auto c = SUiDef::Get().GetColor(value);
      if (!c) return E_FAIL;
      colors_[i] = *c;
      return S_OK;
    }
  }
  if (EqualsNoCase(name, u"radius")) {
    auto v = IntList(value);
    if (!v || v->empty() || v->size() > 2) return E_FAIL;
    radius_ = {(*v)[0], v->size() == 2 ? (*v)[1] : (*v)[0]};
    return S_OK;
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

void SSkinColorRect::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  if (!rt) return;
  if (state < 0 || state > 3 || colors_[state] == CR_INVALID) state = 0;
  COLORREF c = colors_[state];
  if (c == CR_INVALID) return;
  c = (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
  if (radius_.x > 0 || radius_.y > 0) {
    rt->FillRoundRect(rect, radius_, c);
  } else {
    rt->FillSolidRect(rect, c);
  }
}

HRESULT SSkinImgList::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) {
    SApplication* app = SApplication::getSingletonPtr();
    CAutoRefPtr<IBitmap> image = app ? app->LoadImage2(value) : CAutoRefPtr<IBitmap>();
    if (!image) {
      KitLog("skin " + U8(GetName()) + ": image \"" + U8(value) + "\" not loaded");
      return E_FAIL;
    }
    image_ = image;
    return S_OK;
  }
  if (EqualsNoCase(name, u"states")) {
    auto n = ParseInt(value);
    if (!n || *n < 1 || *n > 64) return E_FAIL;
    states_ = *n;
    return S_OK;
  }
  if (EqualsNoCase(name, u"vertical") || EqualsNoCase(name, u"tile")) {
    auto n = ParseInt(value);
    if (!n) return E_FAIL;
    (EqualsNoCase(name, u"tile") ? tile_ : vertical_) = *n != 0;
    return S_OK;
  }
  if (EqualsNoCase(name, u"filterLevel")) {
    auto n = ParseInt(value);
    if (!n || *n < 0 || *n > 3) return E_FAIL;
    filter_ = static_cast<UINT>(*n);
    return S_OK;
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

RECT SSkinImgList::StateRect(int state) const {
  const SIZE size = GetSkinSize();
  if (state < 0 || state >= states_) state = 0;
  return vertical_ ? RECT{0, state * size.cy, size.cx, (state + 1) * size.cy}
                   : RECT{state * size.cx, 0, (state + 1) * size.cx, size.cy};
}

SIZE SSkinImgList::GetSkinSize() const {
  if (!image_) return {};
  return vertical_ ? SIZE{image_->Width(), image_->Height() / states_} : SIZE{image_->Width() / states_, image_->Height()};
}

void SSkinImgList::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  if (!rt || !image_) return;
  const RECT src = StateRect(state);
  rt->DrawBitmapEx(rect, image_.get(), &src, ExpandMode(), alpha);
}

HRESULT SSkinImgFrame::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"margin")) {
    auto v = IntList(value);
    if (!v || (v->size() != 2 && v->size() != 4)) return E_FAIL;
    margin_ = v->size() == 2 ? RECT{(*v)[0], (*v)[1], (*v)[0], (*v)[1]} : RECT{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
    return S_OK;
  }
  static constexpr std::u16string_view kSides[] = {u"left", u"top", u"right", u"bottom"};
  for (int i = 0; i < 4; ++i) {
    if (!EqualsNoCase(name, kSides[i])) continue;
    auto n = ParseInt(value);
    if (!n || *n < 0) return E_FAIL;
    (i == 0 ? margin_.left : i == 1 ? margin_.top : i == 2 ? margin_.right : margin_.bottom) = *n;
    return S_OK;
  }
  return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha) const {
  if (!rt || !image_) return;
  const RECT src = StateRect(state);
  rt->DrawBitmap9Patch(rect, image_.get(), &src, margin_, ExpandMode(), alpha);
}

void RegisterKitSkins(SObjectFactoryMgr& mgr) {
  mgr.TplRegisterFactory<SSkinColorRect>();
  mgr.TplRegisterFactory<SSkinImgList>();
  mgr.TplRegisterFactory<SSkinImgFrame>();
  mgr.TplRegisterFactory<SSkinImage>();
}

}  // namespace SOUI
