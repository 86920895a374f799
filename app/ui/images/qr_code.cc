/*
 * Encodes text into a grid of modules with qrcodegen and draws that grid once into an off-screen
 * picture. SetText() and the `qrText` attribute both end in Generate(), which replaces grid and
 * picture; afterwards measuring uses the grid and painting the picture.
 */
#include "app/ui/images/qr_code.h"

#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <exception>

#include "app/foundation/base/text_convert.h"
#include "app/ui/images/int_text.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"

namespace SOUI {

HRESULT SQrCode::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  // Unlike SetText(), this does not compare with the current text, so setting the same text again
  // applies changed colours and sizes.
  if (EqualsNoCase(name, u"qrText")) {
    text_ = SStringW(value);
    Generate();
    if (!loading) {
      RequestRelayout();
      Invalidate();
    }
    return S_OK;
  }
  for (auto [key, member] :
       {std::pair{u"qrColor", &SQrCode::foreground_}, std::pair{u"qrBgColor", &SQrCode::background_}}) {
    if (!EqualsNoCase(name, key)) continue;
    // An empty colour is refused, but one that cannot be resolved keeps the old colour and still
    // returns S_OK.
    if (value.empty()) return E_FAIL;
    if (auto c = SUiDef::Get().GetColor(value)) this->*member = *c;
    return S_OK;
  }
  if (EqualsNoCase(name, u"moduleSize")) {
    module_size_ = sarnovel::ui::ParseIntOrHex(value);
    return S_OK;
  }
  if (EqualsNoCase(name, u"quietZone")) {
    quiet_zone_ = sarnovel::ui::ParseIntOrHex(value);
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SQrCode::SetText(std::u16string_view text) {
  if (text == std::u16string_view(text_)) return;
  text_ = SStringW(text);
  Generate();
  RequestRelayout();
  Invalidate();
}

void SQrCode::Generate() {
  // Both results are dropped first, so no early return can leave the code of an earlier text on
  // show.
  modules_.clear();
  picture_ = {};
  if (text_.empty()) return;
  const std::string utf8 = sarnovel::WideToUtf8(text_);
  try {
    const std::vector<qrcodegen::QrSegment> segments = qrcodegen::QrSegment::makeSegments(utf8.c_str());
    // Takes the smallest version that holds the text at MEDIUM; -1 leaves the mask to the library,
    // and `true` raises the error correction where the version allows it. A text too long throws.
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
                                          qrcodegen::QrCode::MAX_VERSION, -1, true);
    const int size = code.getSize();
    modules_.assign(size, std::vector<bool>(size, false));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) modules_[y][x] = code.getModule(x, y);
  } catch (const std::exception&) {
    modules_.clear();
    return;
  }
  const int count = static_cast<int>(modules_.size());
  // The quiet zone counts on both sides: 25 modules of 5 px with a zone of 1 give 5 * 27 = 135 px.
  const int side = module_size_ * (count + 2 * quiet_zone_);
  IKitServices* kit = KitServices();
  IRenderFactory* factory = kit ? kit->GetRenderFactory() : nullptr;
  // The grid stays filled here although there is no picture, so GetModules() and GetPicture() can
  // disagree.
  if (side <= 0 || !factory) return;
  picture_ = factory->CreateRenderTarget(side, side);
  if (!picture_) return;
  picture_->ClearRect({0, 0, side, side}, background_);
  for (int y = 0; y < count; ++y) {
    for (int x = 0; x < count; ++x) {
      if (!modules_[y][x]) continue;
      const int left = module_size_ * (x + quiet_zone_), top = module_size_ * (y + quiet_zone_);
      picture_->FillSolidRect({left, top, left + module_size_, top + module_size_}, foreground_);
    }
  }
}

SIZE SQrCode::GetDesiredSize(int width_hint, int height_hint) {
  if (modules_.empty()) return SWindow::GetDesiredSize(width_hint, height_hint);
  const int side = (2 * quiet_zone_ + static_cast<int>(modules_.size())) * module_size_;
  return {side, side};
}

void SQrCode::OnPaint(IRenderTarget* rt) {
  const RECT c = GetContentRect();
  rt->FillSolidRect(c, background_);
  IBitmap* bitmap = picture_ ? picture_->GetCurrentBitmap() : nullptr;
  if (!bitmap) return;
  const int w = c.right - c.left, h = c.bottom - c.top;
  // A content area of 160 by 120 gives a side of 120 and a square from x = 20 to 140.
  const int side = std::min(w, h);
  if (side <= 0) return;
  const RECT dest{c.left + (w - side) / 2, c.top + (h - side) / 2, c.left + (w - side) / 2 + side,
                  c.top + (h - side) / 2 + side};
  const RECT src{0, 0, bitmap->Width(), bitmap->Height()};
  // Stretching without a filter keeps the edges between modules hard.
  rt->DrawBitmapEx(dest, bitmap, &src, MAKELONG_EXPAND(EM_STRETCH, kFilterNone), 0xFF);
}

}  // namespace SOUI
