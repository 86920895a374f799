/*
 * Converts between platform icon handles and kit bitmaps by copying pixels. Loading goes from name
 * to bitmap to icon, and drawing goes back from icon to bitmap. A step that fails yields null or
 * draws nothing.
 */
#include "kit/control/icon_handle.h"

#include <vector>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

HICON CreateIconFromBitmap(IBitmap* bitmap) {
  if (!bitmap) return nullptr;
  const int w = bitmap->Width(), h = bitmap->Height();
  const uint32_t* bits = bitmap->GetPixelBits();
  if (!bits || w <= 0 || h <= 0) return nullptr;
  // The cast comes before the multiplication, so a large w * h is not computed in int.
  return sarnovel::platform::CreateIconFromPixels(w, h, std::vector<uint32_t>(bits, bits + static_cast<size_t>(w) * h));
}

CAutoRefPtr<IBitmap> BitmapFromIcon(HICON icon) {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  IKitServices* app = KitServices();
  if (!app || !app->GetRenderFactory() || !sarnovel::platform::GetIconPixels(icon, &w, &h, &pixels)) return {};
  CAutoRefPtr<IBitmap> bmp = app->GetRenderFactory()->CreateBitmap();
  if (!bmp || !bmp->Init(w, h, pixels.data())) return {};
  return bmp;
}

HICON LoadIconHandle(std::u16string_view res_id) {
  IKitServices* app = KitServices();
  if (!app) return nullptr;
  SStringW id(res_id);
  if (id.find(u':') == SStringW::npos) {
    // Appended piece by piece: a literal joined to a temporary string is inserted at its front,
    // which g++ 12 at -O2 reports as an overlapping copy.
    id += u':';
    id += U16(std::to_string(kDefaultIconSize));
  }
  // A bare "NAME" is "NAME:32" by now. `bmp` is released on return, and a failed load passes
  // through as null.
  CAutoRefPtr<IBitmap> bmp = app->LoadIcon2(id);
  return CreateIconFromBitmap(bmp.get());
}

// Converts the icon on each call; code that repaints often can keep the bitmap, as SIconWnd does.
void DrawIconHandle(IRenderTarget* rt, const RECT& rect, HICON icon) {
  CAutoRefPtr<IBitmap> bmp = BitmapFromIcon(icon);
  if (!rt || !bmp) return;
  rt->DrawIconEx(rect.left, rect.top, bmp.get(), rect.right - rect.left, rect.bottom - rect.top, DI_NORMAL);
}

}  // namespace SOUI
