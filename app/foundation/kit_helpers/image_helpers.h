// Images between the decoder and encoders (gdk-pixbuf), our own image object (GpBitmap) and the
// window kit's bitmaps.
//
// Every operation answers null, a null reference or false on failure; none throws. Images
// returned are new objects owned by the caller. A kit bitmap returned carries one reference
// for the caller; one handed in is consumed. Kit bitmaps are made through the render factory
// of the kit's application object: without one, those operations answer null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/kit_helpers/gp_bitmap.h"
#include "kit/render/render_types.h"
#include "platform/win/icon.h"

namespace sarnovel {

// The image libraries need no process-wide start-up here; the guard is kept so that code
// holding one still has it.
class GdiplusGuard {
 public:
  constexpr GdiplusGuard() = default;
};

struct EncoderClsid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  friend bool operator==(const EncoderClsid&, const EncoderClsid&) = default;
};

// The encoders: image/png, image/jpeg (with quality), image/bmp and image/tiff.
inline constexpr size_t kMimeTypeBufferUnits = 50;

// True when an encoder has exactly that MIME type (case-sensitive); its id is copied out.
bool GetEncoderClsid(const std::u16string& mime_type, EncoderClsid* clsid);

// "image/jpeg" for a ".jpg" or ".jpeg" extension (exact case), else "image/" and the extension
// after the last '.' as written. False for a path without '.' and for an extension that does
// not fit the 50-unit buffer with its terminator (the buffer is then left untouched).
bool GetMimeTypeOfFile(const std::u16string& path, char16_t (&mime_type)[kMimeTypeBufferUnits]);

// The image inside an antialiased ellipse over its whole rectangle, nothing outside it, scaled
// (bilinear) to `target` when that differs; a target side below 1 keeps the image's side.
// The result has straight alpha (PixelFormat32bppARGB). Null for a null image.
std::unique_ptr<GpBitmap> MakeRoundBitmap(const GpBitmap* image, platform::SIZE target);

// MakeRoundBitmap of what BitmapFromMemory decodes, pixel for pixel the same, converting the
// decoded pixels once instead of through a full-size straight-alpha image. Null for bytes that
// are no image.
std::unique_ptr<GpBitmap> RoundBitmapFromMemory(const void* bytes, size_t count, platform::SIZE target);

// A copy of width × bits-per-pixel × height / 8 bytes of `pixels` (rows without padding).
// Null for null pixels, a format other than the two 32-bit ones or a side outside 1..32767.
std::unique_ptr<GpBitmap> BitmapFromPixels(const void* pixels, int width, int height, uint32_t format);

// Decodes encoded image bytes (any format gdk-pixbuf reads) into straight alpha; null for
// bytes that are no image.
std::unique_ptr<GpBitmap> BitmapFromMemory(const void* bytes, size_t count);

// Writes the image in the format the path's extension names (see GetMimeTypeOfFile), replacing
// the file atomically. JPEG takes `quality` (clamped to 0..100), the others ignore it. False for
// a null image, a path without '.', an extension without an encoder (".gif", ".txt": no file is
// made) and a failed write.
bool SaveImageToFile(const GpBitmap* image, const std::u16string& path, int quality);

// Writes a 32-bit bitmap handle's rows as SaveImageToFile does. As GDI+ reads a handle, the
// colour bytes are taken as they are and the alpha byte is not: the image is opaque. False for
// a handle that is not a living 32-bit bitmap with pixel rows, and wherever SaveImageToFile
// answers false (".gif" included).
bool SaveHBitmapToFile(platform::HBITMAP bitmap, const std::u16string& path, int quality);

// A PixelFormat32bppARGB image with the kit bitmap's size and its premultiplied bytes copied
// unchanged. Null for a null reference or a bitmap without pixels. The reference is released.
std::unique_ptr<GpBitmap> BitmapToGdiplus(SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap);

// A kit bitmap of the image's size with premultiplied pixels; null for a null image.
SOUI::CAutoRefPtr<SOUI::IBitmap> GdiplusToKitBitmap(const GpBitmap* image);

// A kit bitmap decoded from encoded image bytes; null for bytes that are no image.
SOUI::CAutoRefPtr<SOUI::IBitmap> LoadBitmapFromMemory(const void* bytes, size_t count);

// A kit bitmap initialised with premultiplied 32-bit rows; null when the kit refuses the size.
SOUI::CAutoRefPtr<SOUI::IBitmap> CreateKitBitmap(const void* pixels, int width, int height);

}  // namespace sarnovel
