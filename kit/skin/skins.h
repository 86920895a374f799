// The kit's own skins: colour rectangle ("colorrect"), image list ("imglist"), nine-slice
// frame ("imgframe") and plain image ("image"). Register them with
// RegisterKitSkins(factory manager); the application does so on creation.
//
//   <colorrect name="n" normal="#fff" hover="@color/x" pushdown="…" disable="…" radius="4"
//              border="#666" borderWidth="1"/>
//   <imglist name="n" src="PNG:btn" states="4" vertical="0" tile="0" filterLevel="0"/>
//   <imgframe name="n" src="PNG:bg" states="1" margin="4,4,4,4"/>   ("x,y" or "l,t,r,b")
//   <image name="n" src="IMGX:logo" tile="0"/>
//
// A colour rectangle's border (one colour for every state, 1 px unless "borderWidth" says
// otherwise, 0 for none) lies inside the rectangle, over the fill, following its corners.
// Image-list states are equal slices of the image, side by side (vertical="1": stacked). The
// image decodes on the skin's first draw or size query; one that does not decode draws nothing.
#pragma once

#include "kit/core/object_factory.h"
#include "kit/render/render_types.h"
#include "kit/res/skin_pool.h"
#include "kit/skin/lazy_image.h"

namespace SOUI {

class SSkinColorRect : public ISkinObj {
  SOUI_CLASS_NAME_EX(SSkinColorRect, ISkinObj, u"colorrect", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const override;
  int GetStates() const override { return 4; }

 private:
  COLORREF colors_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
  POINT radius_{};
  COLORREF border_ = CR_INVALID;
  int border_width_ = 1;
};

class SSkinImgList : public ISkinObj {
  SOUI_CLASS_NAME_EX(SSkinImgList, ISkinObj, u"imglist", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const override;
  int GetStates() const override { return states_; }
  SIZE GetSkinSize() const override;
  IBitmap* GetImage() const { return image_.Get(); }
  void SetImage(IBitmap* image) { image_.Set(image); }

 protected:
  RECT StateRect(int state) const;
  UINT ExpandMode() const { return MAKELONG_EXPAND(tile_ ? EM_TILE : EM_STRETCH, filter_); }
  SLazyImage image_;
  int states_ = 1;
  bool vertical_ = false;
  bool tile_ = false;
  UINT filter_ = kFilterNone;
};

class SSkinImgFrame : public SSkinImgList {
  SOUI_CLASS_NAME_EX(SSkinImgFrame, SSkinImgList, u"imgframe", Skin)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const override;

 private:
  RECT margin_{};
};

class SSkinImage : public SSkinImgList {
  SOUI_CLASS_NAME_EX(SSkinImage, SSkinImgList, u"image", Skin)
};

void RegisterKitSkins(SObjectFactoryMgr& mgr);

}  // namespace SOUI
