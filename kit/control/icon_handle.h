// Icon handles over kit images: the kit's icon loading hands out platform HICONs (sized
// images), which the caller destroys with DestroyIcon.
#pragma once

#include "kit/render/render_types.h"
#include "platform/win/icon.h"

namespace SOUI {

using sarnovel::platform::HICON;

// A new icon holding a copy of the bitmap's pixels; null for no bitmap.
HICON CreateIconFromBitmap(IBitmap* bitmap);
// A new bitmap of the icon's pixels; null for a handle that is no icon.
CAutoRefPtr<IBitmap> BitmapFromIcon(HICON icon);
// The size of an icon named without one.
inline constexpr int kDefaultIconSize = 32;
// "NAME:size" from the application's "ICON" resources at size × size px ("NAME" alone: at
// kDefaultIconSize); null when it does not load.
HICON LoadIconHandle(std::u16string_view res_id);
// Draws the icon stretched into `rect` (DI_NORMAL).
void DrawIconHandle(IRenderTarget* rt, const RECT& rect, HICON icon);

}  // namespace SOUI
