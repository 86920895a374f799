// Pictures: the image control ("img") and the icon control ("icon").
//
// img draws its "skin" state "iconIndex", or a bitmap set from code, which overrides the skin
// until it is cleared. "tile": 0 stretch (default), 1 tile, 2 natural size at the top left;
// "keepAspect" fits the picture into the client rectangle keeping its proportions, centred;
// "filterLevel" 0..3 is the bitmap's scaling filter.
//
// icon holds one icon handle; "src" "NAME:size" loads it through the kit's icon loading and
// destroys the icon it replaces. An icon loaded from "src" is the control's and is destroyed
// with it; one handed to SetIcon stays its caller's. The desired size is the icon's size.
#pragma once

#include "kit/control/icon_handle.h"
#include "kit/window/swindow.h"

namespace SOUI {

class SImageWnd : public SWindow {
  SOUI_CLASS_NAME_EX(SImageWnd, SWindow, u"img", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Takes its own reference; null clears it and the skin shows again.
  void SetImage(IBitmap* image, int filter = kFilterNone);
  IBitmap* GetImage() const { return image_.get(); }
  int GetIconIndex() const { return icon_index_; }
  void SetIconIndex(int index);
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  RECT PlaceRect(SIZE natural) const;
  CAutoRefPtr<IBitmap> image_;
  int image_filter_ = kFilterNone;
  int icon_index_ = 0;
  int tile_ = 0;
  bool keep_aspect_ = false;
  int filter_ = kFilterNone;
};

class SIconWnd : public SWindow {
  SOUI_CLASS_NAME_EX(SIconWnd, SWindow, u"icon", Window)
 public:
  ~SIconWnd() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Shows `icon` without taking it over; the one held before is destroyed when it was the
  // control's own.
  void SetIcon(HICON icon);
  HICON GetIcon() const { return icon_; }
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void ReplaceIcon(HICON icon, bool owned);

 private:
  HICON icon_ = nullptr;
  bool owned_ = false;
  CAutoRefPtr<IBitmap> pixels_;  // the icon's image, read once per handle
};

}  // namespace SOUI
