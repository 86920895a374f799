/*
 * Moves images between encoded bytes, GpBitmap, cairo surfaces and kit bitmaps. Encoded bytes are
 * decoded into a pixbuf and from there become either a straight-alpha GpBitmap or, for the round
 * cut, a premultiplied surface directly. Saving goes the other way: the path's extension picks an
 * encoder, the image is encoded in memory, and the finished bytes replace the file. Cairo surfaces
 * and pixbufs are released by hand on every path, so an added early return has to release what is
 * held at that point.
 */
#include "app/foundation/kit_helpers/image_helpers.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "kit/app/application.h"
#include "kit/render/image_loader.h"
#include "platform/sys/atomic_replace.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// `has_quality` decides two things in SaveImageToFile: whether the encoder is given a quality
// option, and whether the alpha channel is left out.
struct Encoder {
  std::u16string_view mime;
  const char* pixbuf_type;
  bool has_quality;
  EncoderClsid clsid;
};

// `mime` has to equal what GetMimeTypeOfFile builds from an extension. "a.tiff" becomes image/tiff
// and finds its row, while "a.tif" becomes image/tif and finds none.
constexpr Encoder kEncoders[] = {
    {u"image/bmp", "bmp", false, {0x6b1c7a01, 0x3f2e, 0x4d11, {0x9a, 0x5c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}}},
    {u"image/jpeg", "jpeg", true, {0x6b1c7a01, 0x3f2e, 0x4d11, {0x9a, 0x5c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}}},
    {u"image/png", "png", false, {0x6b1c7a01, 0x3f2e, 0x4d11, {0x9a, 0x5c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}}},
    {u"image/tiff", "tiff", false, {0x6b1c7a01, 0x3f2e, 0x4d11, {0x9a, 0x5c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}}},
};

// The result points into the static table, so nobody frees it and it stays valid.
const Encoder* FindEncoder(std::u16string_view mime) {
  for (const Encoder& e : kEncoders) {
    if (e.mime == mime) return &e;
  }
  return nullptr;
}

// A cairo surface over a copy of the image's premultiplied rows.
cairo_surface_t* SurfaceOf(const GpBitmap& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
  // Cairo reports a failed creation through the status and not through null, and the error surface
  // is still handed back to destroy.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Direct access to the pixels needs a flush before it and mark_dirty after it, or cairo may work
  // from stale contents.
  cairo_surface_flush(s);
  const std::vector<uint32_t> rows = image.Premultiplied();
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.Height(); ++y) {
    // Copied row by row because the surface has its own stride, while the image's rows follow one
    // another without padding.
    std::memcpy(data + static_cast<size_t>(y) * stride, rows.data() + static_cast<size_t>(y) * image.Width(),
                static_cast<size_t>(image.Width()) * 4);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The surface's pixels, un-premultiplied into a new straight-alpha image.
std::unique_ptr<GpBitmap> StraightImageOf(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  auto out = GpBitmap::Create(w, h, PixelFormat32bppARGB);
  // A surface side above 32767 or below 1 ends here, as Create refuses it.
  if (!out) return nullptr;
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* dst = out->Pixels() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = UnpremultiplyPixel(row[x]);
  }
  return out;
}

GdkPixbuf* DecodePixbuf(const void* bytes, size_t count) {
  GdkPixbufLoader* loader = SOUI::LoadImageBytes(bytes, count);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf, so a reference is taken before the loader is released. The caller
  // must unref the result.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// 8-bit RGB or RGBA: the pixbuf layouts the conversions here read.
bool IsReadablePixbuf(GdkPixbuf* pb) {
  const int channels = gdk_pixbuf_get_n_channels(pb);
  return gdk_pixbuf_get_bits_per_sample(pb) == 8 && (channels == 3 || channels == 4);
}

// A cairo surface straight from the decoded pixels, premultiplied as GpBitmap does it: the same
// surface SurfaceOf makes of BitmapFromMemory's image, without the full-size copies between.
cairo_surface_t* SurfaceOfPixbuf(GdkPixbuf* pb) {
  // Keeps the loops below to 3 or 4 bytes per pixel; another layout would be read at the wrong
  // offsets.
  if (!IsReadablePixbuf(pb)) return nullptr;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  const guchar* data = gdk_pixbuf_read_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  unsigned char* out = cairo_image_surface_get_data(s);
  const int out_stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const guchar* src = data + static_cast<size_t>(y) * stride;
    auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * out_stride);
    // Without an alpha channel a pixel is opaque, and premultiplying by 255 changes nothing, so
    // the bytes are just packed. Pixbuf bytes come in the order R, G, B, A and are shifted into
    // 0xAARRGGBB.
    if (channels == 3) {
      for (int x = 0; x < w; ++x, src += 3)
        dst[x] = 0xFF000000u | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
    } else {
      for (int x = 0; x < w; ++x, src += 4)
        dst[x] =
            PremultiplyPixel((uint32_t{src[3]} << 24) | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The round cut of a premultiplied w × h surface, scaled to the target; consumes `source`.
std::unique_ptr<GpBitmap> RoundOf(cairo_surface_t* source, platform::SIZE target) {
  const int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
  // Each side falls back on its own and proportions are not kept: target 0 x 50 for a 200 x 100
  // image gives 200 x 50.
  const int tw = target.cx < 1 ? w : target.cx;
  const int th = target.cy < 1 ? h : target.cy;
  cairo_surface_t* round = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(round);
  cairo_set_source_surface(cr, source, 0, 0);
  // Clamp: the brush covers the image once and paints nothing beyond it.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_save(cr);
  // A unit circle drawn under this transform becomes the ellipse that fits the image: 200 x 100
  // gives centre (100, 50) and radii 100 and 50. The path survives cairo_restore, so the fill
  // after it still uses it.
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_scale(cr, w / 2.0, h / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  // The context is gone and the cut has its own pixels, so the source ends here; callers must not
  // touch it afterwards.
  cairo_surface_destroy(source);

  // The cut is made at the image's size and scaled afterwards, so the soft edge is resampled
  // together with the picture.
  if (tw != w || th != h) {
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    cr = cairo_create(scaled);
    // Scaling comes before the source is set, so it applies to the picture as well. The w x h
    // rectangle below then covers the whole target: 200 wide at factor 0.5 fills 100.
    cairo_scale(cr, static_cast<double>(tw) / w, static_cast<double>(th) / h);
    cairo_set_source_surface(cr, round, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Repeats the border pixels outward, so bilinear sampling at the rim does not mix in
    // transparency from outside the picture.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(round);
    // From here `round` names the scaled surface, and the single destroy at the end fits both
    // paths.
    round = scaled;
  }
  std::unique_ptr<GpBitmap> out;
  if (cairo_surface_status(round) == CAIRO_STATUS_SUCCESS) out = StraightImageOf(round);
  cairo_surface_destroy(round);
  return out;
}

// RGB(A) bytes of the image for an encoder; without alpha for formats that cannot keep it.
GdkPixbuf* PixbufOf(const GpBitmap& image, bool with_alpha) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, with_alpha, 8, image.Width(), image.Height());
  if (!pb) return nullptr;
  // A pixbuf holds straight alpha, so premultiplied rows are converted first. Without an alpha
  // channel the alpha is dropped and not blended with a background: 0x80FF0000 in a straight image
  // is written as FF 00 00.
  const std::vector<uint32_t> rows = image.Straight();
  guchar* data = gdk_pixbuf_get_pixels(pb);
  // Pixbuf rows may be padded, above all with 3 bytes per pixel, so each row starts from the
  // stride.
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const int channels = with_alpha ? 4 : 3;
  for (int y = 0; y < image.Height(); ++y) {
    guchar* dst = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < image.Width(); ++x, dst += channels) {
      const uint32_t px = rows[static_cast<size_t>(y) * image.Width() + x];
      dst[0] = (px >> 16) & 0xFF;
      dst[1] = (px >> 8) & 0xFF;
      dst[2] = px & 0xFF;
      if (with_alpha) dst[3] = px >> 24;
    }
  }
  return pb;
}

// Null while the kit has no application object; the functions that make kit bitmaps test for this
// before anything else can fail on it.
SOUI::IRenderFactory* RenderFactory() {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? app->GetRenderFactory() : nullptr;
}

}  // namespace

bool GetEncoderClsid(const std::u16string& mime_type, EncoderClsid* clsid) {
  const Encoder* e = FindEncoder(mime_type);
  if (!e) return false;
  // A null `clsid` is allowed and just asks whether the encoder exists.
  if (clsid) *clsid = e->clsid;
  return true;
}

bool GetMimeTypeOfFile(const std::u16string& path, char16_t (&mime_type)[kMimeTypeBufferUnits]) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const std::u16string_view ext = std::u16string_view(path).substr(dot);
  std::u16string text;
  if (ext == u".jpg" || ext == u".jpeg") {
    text = u"image/jpeg";
  } else {
    text = u"image/";
    // substr(1) skips the dot, so a path ending in '.' gives "image/" with nothing after it, which
    // matches no encoder.
    text.append(ext.substr(1));
  }
  // The added 1 is the terminator. "image/" takes 6 of the 50 units, which leaves 43 for the
  // extension.
  if (text.size() + 1 > kMimeTypeBufferUnits) return false;
  std::copy(text.begin(), text.end(), mime_type);
  mime_type[text.size()] = u'\0';
  return true;
}

std::unique_ptr<GpBitmap> MakeRoundBitmap(const GpBitmap* image, platform::SIZE target) {
  if (!image) return nullptr;
  cairo_surface_t* source = SurfaceOf(*image);
  // RoundOf releases the surface, so there is nothing to destroy here.
  return source ? RoundOf(source, target) : nullptr;
}

std::unique_ptr<GpBitmap> RoundBitmapFromMemory(const void* bytes, size_t count, platform::SIZE target) {
  GdkPixbuf* pb = DecodePixbuf(bytes, count);
  if (!pb) return nullptr;
  cairo_surface_t* source = SurfaceOfPixbuf(pb);
  // The surface holds converted pixels of its own, so the pixbuf can go before the cut is made.
  g_object_unref(pb);
  return source ? RoundOf(source, target) : nullptr;
}

std::unique_ptr<GpBitmap> BitmapFromPixels(const void* pixels, int width, int height, uint32_t format) {
  if (!pixels) return nullptr;
  auto out = GpBitmap::Create(width, height, format);
  if (!out) return nullptr;
  // Computed in 64 bits because the product is in bits before the division: 32767 x 32 x 32767
  // does not fit in 32. A 2 x 3 image gives 2 * 32 * 3 / 8 = 24 bytes, and `pixels` must hold that
  // many.
  const uint64_t bytes = static_cast<uint64_t>(width) * PixelFormatBits(format) * static_cast<uint64_t>(height) / 8;
  std::memcpy(out->Pixels(), pixels, bytes);
  return out;
}

std::unique_ptr<GpBitmap> BitmapFromMemory(const void* bytes, size_t count) {
  GdkPixbuf* pb = DecodePixbuf(bytes, count);
  if (!pb) return nullptr;
  std::unique_ptr<GpBitmap> out;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  // For an unreadable layout or a side above the limit `out` stays null, and the code still runs
  // on to the unref.
  if (IsReadablePixbuf(pb)) out = GpBitmap::Create(w, h, PixelFormat32bppARGB);
  if (out) {
    const guchar* data = gdk_pixbuf_read_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; ++y) {
      const guchar* src = data + static_cast<size_t>(y) * stride;
      uint32_t* dst = out->Pixels() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x, src += channels) {
        // Three-channel images have no fourth byte to read, so they are made opaque.
        const uint32_t a = channels == 4 ? src[3] : 0xFF;
        dst[x] = (a << 24) | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
      }
    }
  }
  g_object_unref(pb);
  return out;
}

bool SaveImageToFile(const GpBitmap* image, const std::u16string& path, int quality) {
  if (!image) return false;
  char16_t mime[kMimeTypeBufferUnits];
  if (!GetMimeTypeOfFile(path, mime)) return false;
  const Encoder* encoder = FindEncoder(mime);
  if (!encoder) return false;

  // JPEG keeps no alpha; the others keep it.
  GdkPixbuf* pb = PixbufOf(*image, !encoder->has_quality);
  if (!pb) return false;
  // Encoding into memory first means that a failed encoding leaves an existing file at the path as
  // it was.
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool encoded;
  if (encoder->has_quality) {
    // `q` is a named string because the encoder reads its characters during the call; the option
    // list ends with a null pointer.
    const std::string q = std::to_string(std::clamp(quality, 0, 100));
    encoded =
        gdk_pixbuf_save_to_buffer(pb, &buffer, &size, encoder->pixbuf_type, &error, "quality", q.c_str(), nullptr);
  } else {
    encoded = gdk_pixbuf_save_to_buffer(pb, &buffer, &size, encoder->pixbuf_type, &error, nullptr);
  }
  // Does nothing when no error was set, so success and failure share this clean-up.
  g_clear_error(&error);
  g_object_unref(pb);
  if (!encoded) {
    g_free(buffer);
    return false;
  }
  const std::string file = platform::Utf16ToUtf8Lossless(path);
  const size_t slash = file.rfind('/');
  // The folder is "out" for "out/a.png", "/" for "/a.png" and "." for a bare "a.png".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  // Zero means success. The view points into `buffer`, which therefore is freed after the write.
  const bool written = platform::ReplaceFileAtomically(file, folder, std::string_view(buffer, size), 0644) == 0;
  g_free(buffer);
  return written;
}

bool SaveHBitmapToFile(platform::HBITMAP bitmap, const std::u16string& path, int quality) {
  platform::BITMAP info;
  if (platform::GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmBitsPixel != 32) return false;
  // Widened to 64 bits before multiplying. 20000 x 30000 pixels need 2,400,000,000 bytes, more
  // than INT32_MAX, and are refused although Create would accept both sides.
  const int64_t size = int64_t{info.bmWidth} * info.bmHeight * 4;
  if (size > INT32_MAX) return false;  // more than one read of the rows can hand over
  auto image = GpBitmap::Create(info.bmWidth, info.bmHeight, PixelFormat32bppARGB);
  if (!image) return false;
  const auto bytes = static_cast<platform::LONG>(size);
  // A short read counts as failure, so a partly filled image is not saved.
  if (platform::GetBitmapBits(bitmap, bytes, image->Pixels()) != bytes) return false;
  uint32_t* px = image->Pixels();
  // Sets alpha to 255 and keeps the colour: 0x00123456 becomes 0xFF123456.
  for (size_t i = 0, n = static_cast<size_t>(image->Width()) * image->Height(); i < n; ++i) px[i] |= 0xFF000000u;
  return SaveImageToFile(image.get(), path, quality);
}

std::unique_ptr<GpBitmap> BitmapToGdiplus(SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap) {
  if (!bitmap) return nullptr;
  // The pixels belong to the kit bitmap; the by-value parameter keeps it alive until they are
  // copied.
  const uint32_t* bits = bitmap->GetPixelBits();
  if (!bits) return nullptr;
  auto out = GpBitmap::Create(bitmap->Width(), bitmap->Height(), PixelFormat32bppARGB);
  if (!out) return nullptr;
  // The premultiplied bytes go over as they are.
  std::memcpy(out->Pixels(), bits, static_cast<size_t>(out->Width()) * out->Height() * 4);
  return out;
}

SOUI::CAutoRefPtr<SOUI::IBitmap> GdiplusToKitBitmap(const GpBitmap* image) {
  if (!image) return {};
  SOUI::IRenderFactory* factory = RenderFactory();
  if (!factory) return {};
  SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap = factory->CreateBitmap();
  if (!bitmap) return {};
  const std::vector<uint32_t> rows = image->Premultiplied();
  // On refusal the local reference releases the new bitmap, and the caller gets null.
  if (!bitmap->Init(image->Width(), image->Height(), rows.data())) return {};
  return bitmap;
}

SOUI::CAutoRefPtr<SOUI::IBitmap> LoadBitmapFromMemory(const void* bytes, size_t count) {
  // Asked first so that no image is decoded when no kit bitmap could be made from it.
  if (!RenderFactory()) return {};
  const std::unique_ptr<GpBitmap> image = BitmapFromMemory(bytes, count);
  // A failed decode arrives as null, which GdiplusToKitBitmap turns into a null reference.
  return GdiplusToKitBitmap(image.get());
}

SOUI::CAutoRefPtr<SOUI::IBitmap> CreateKitBitmap(const void* pixels, int width, int height) {
  SOUI::IRenderFactory* factory = RenderFactory();
  if (!factory) return {};
  SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap = factory->CreateBitmap();
  // The pixels go to the kit as given, without the conversion GdiplusToKitBitmap does, so they
  // must already be premultiplied. Judging the size is left to Init.
  if (!bitmap || !bitmap->Init(width, height, pixels)) return {};
  return bitmap;
}

}  // namespace sarnovel
