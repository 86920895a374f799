/*
 * Exercises the image helpers mostly by round trips: pictures are built in memory as 32-bit
 * pixels, saved to a temporary tree, read back as bytes, decoded, and then compared by size or by
 * pixel. Colours are put together with Argb and taken apart with A, R, G and B. Tests that need
 * kit bitmaps hold a KitApp while they use them, because loading or creating such a bitmap gives
 * null without a live application. Refused input is checked next to the good cases, for its null
 * or false result and often for the absence of a file.
 */
#include "app/foundation/kit_helpers/image_helpers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/foundation/kit_helpers/kit_app_for_test.h"
#include "kit/app/application.h"
#include "kit/core/kit_log.h"
#include "kit/testing/test_images.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::IBitmap;

// Alpha goes into the top byte, then red, green and blue, so Argb(128, 255, 10, 20) is 0x80FF0A14.
// The arguments are not masked: a value above 255 would spill into the neighbouring channel.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
uint32_t A(uint32_t px) { return px >> 24; }
uint32_t R(uint32_t px) { return (px >> 16) & 0xFF; }
uint32_t G(uint32_t px) { return (px >> 8) & 0xFF; }
uint32_t B(uint32_t px) { return px & 0xFF; }

// Stores the value as given whatever the format, so a caller asking for PixelFormat32bppPARGB must
// pass channels already multiplied by alpha.
std::unique_ptr<GpBitmap> Filled(int w, int h, uint32_t px, uint32_t format = PixelFormat32bppARGB) {
  auto image = GpBitmap::Create(w, h, format);
  std::fill(image->Pixels(), image->Pixels() + static_cast<size_t>(w) * h, px);
  return image;
}

// A picture with detail, so that JPEG quality shows in the file size.
std::unique_ptr<GpBitmap> Pattern(int w, int h) {
  auto image = GpBitmap::Create(w, h, PixelFormat32bppARGB);
  // The fixed seed makes calls with the same size give the same pixels, and unsigned overflow in
  // the generator wraps by definition.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      // Red and green climb by 4 per pixel and wrap after 64; blue takes bits 16 to 23 of the
      // generator and acts as noise.
      image->Pixels()[y * w + x] = Argb(255, (x * 4) & 0xFF, (y * 4) & 0xFF, (seed >> 16) & 0xFF);
    }
  }
  return image;
}

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Widens byte by byte without decoding UTF-8, which is right only for ASCII paths such as the ones
// used here.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using testing::KitApp;

// The extension is copied with its case kept, so c.JPG gives image/JPG, and a name without one is
// refused. In /tmp/x.y/photo.tiff the dot in the directory must not be taken for the start of the
// extension.
TEST(MimeTypeOfFile, FromTheExtension) {
  struct Row {
    std::u16string path;
    bool ok;
    std::u16string mime;
  };
  const std::u16string fits(43, u'x');  // "image/" + 43 + terminator = 50 units
  // One unit over the limit: 6 + 44 + terminator = 51, and the call has to fail instead of cutting
  // the type short.
  const std::u16string too_long(44, u'x');
  const std::u16string sixty(60, u'y');
  const Row rows[] = {
      {u"a.jpeg", true, u"image/jpeg"}, {u"a.jpg", true, u"image/jpeg"}, {u"b.png", true, u"image/png"},
      {u"c.JPG", true, u"image/JPG"},   {u"d.PNG", true, u"image/PNG"},  {u"/tmp/x.y/photo.tiff", true, u"image/tiff"},
      {u"noext", false, u""},           {u"/tmp/plain", false, u""},     {u"e." + fits, true, u"image/" + fits},
      {u"e." + too_long, false, u""},   {u"e." + sixty, false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
    char16_t buffer[kMimeTypeBufferUnits];
    // The marker shows whether a refused call wrote to the buffer; without it the check on
    // buffer[0] would read an uninitialised value.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetMimeTypeOfFile(row.path, buffer), row.ok);
    if (row.ok) {
      EXPECT_EQ(std::u16string(buffer), row.mime);
    } else {
      EXPECT_EQ(buffer[0], u'#');  // left untouched
    }
  }
}

// The lookup respects case and knows no aliases: image/jpeg has an encoder, while image/PNG and
// image/jpg have none.
TEST(EncoderClsid, ExactMimeTypesOnly) {
  const std::u16string known[] = {u"image/png", u"image/jpeg", u"image/bmp", u"image/tiff"};
  std::vector<EncoderClsid> ids;
  for (const auto& mime : known) {
    EncoderClsid id{};
    EXPECT_TRUE(GetEncoderClsid(mime, &id));
    // Comparing each new id with those found before it covers every pair of the four, so two types
    // sharing an encoder would show.
    for (const EncoderClsid& other : ids) EXPECT_FALSE(id == other);
    ids.push_back(id);
  }
  for (const std::u16string mime : {u"image/PNG", u"image/gif", u"image/txt", u"image/jpg", u""}) {
    EncoderClsid id{};
    EXPECT_FALSE(GetEncoderClsid(mime, &id));
  }
}

// The format is identified from the file's content, so the right extension over the wrong encoding
// fails here. Only the size is compared after decoding, because JPEG does not keep exact pixels.
TEST(SaveImageToFile, WritesWhatGdkPixbufReadsBack) {
  platform::testing::TempTree tmp;
  const auto image = Pattern(64, 48);
  struct Row {
    const char* name;
    const char* format;  // gdk-pixbuf's name of what it finds in the file
  };
  const Row rows[] = {{"p.png", "png"}, {"j.jpg", "jpeg"}, {"k.jpeg", "jpeg"}, {"b.bmp", "bmp"}, {"t.tiff", "tiff"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = tmp.Path(row.name);
    ASSERT_TRUE(SaveImageToFile(image.get(), U16(path), 90));
    // The returned format belongs to gdk-pixbuf and must not be freed, whereas the name taken from
    // it is a new string that the caller releases with g_free.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr);
    gchar* found = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(found, row.format);
    g_free(found);
    const std::string bytes = platform::testing::TempTree::Read(path);
    const auto back = BitmapFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 64);
    EXPECT_EQ(back->Height(), 48);
  }
}

// PNG is lossless, so all 16 * 8 = 128 pixels must come back equal, among them the
// half-transparent and the fully transparent one set below.
TEST(SaveImageToFile, PngKeepsEveryPixelWithItsAlpha) {
  platform::testing::TempTree tmp;
  auto image = Pattern(16, 8);
  image->Pixels()[3] = Argb(128, 255, 10, 20);
  image->Pixels()[4] = Argb(0, 0, 0, 0);
  const std::string path = tmp.Path("alpha.png");
  ASSERT_TRUE(SaveImageToFile(image.get(), U16(path), 0));
  const std::string bytes = platform::testing::TempTree::Read(path);
  const auto back = BitmapFromMemory(bytes.data(), bytes.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(back->Pixels(), back->Pixels() + 16 * 8),
            std::vector<uint32_t>(image->Pixels(), image->Pixels() + 16 * 8));
}

// The channels are stored already multiplied by alpha 128, so saving has to divide that out again:
// 64 * 255 / 128 = 127.5 comes back as 128, and 32 * 255 / 128 = 63.75 as 64. Writing the stored
// values unchanged would make the picture too dark wherever it is drawn with its alpha.
TEST(SaveImageToFile, PremultipliedImageIsWrittenWithStraightColour) {
  platform::testing::TempTree tmp;
  const auto image = Filled(4, 4, Argb(128, 64, 32, 0), PixelFormat32bppPARGB);
  const std::string path = tmp.Path("pm.png");
  ASSERT_TRUE(SaveImageToFile(image.get(), U16(path), 0));
  const std::string bytes = platform::testing::TempTree::Read(path);
  const auto back = BitmapFromMemory(bytes.data(), bytes.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Pixel(1, 1), Argb(128, 128, 64, 0));
}

TEST(SaveImageToFile, JpegQualityDecidesTheSize) {
  platform::testing::TempTree tmp;
  const auto image = Pattern(128, 128);
  const std::string low = tmp.Path("q10.jpg"), high = tmp.Path("q90.jpg");
  ASSERT_TRUE(SaveImageToFile(image.get(), U16(low), 10));
  ASSERT_TRUE(SaveImageToFile(image.get(), U16(high), 90));
  // Only the order of the two sizes is checked, since the exact byte counts depend on the JPEG
  // encoder.
  EXPECT_LT(platform::testing::TempTree::Read(low).size(), platform::testing::TempTree::Read(high).size());
}

// A refused save must leave nothing behind, so each failed call is followed by a look for the
// file. The name a.PNG is among the refused ones because the case of the extension matters.
TEST(SaveImageToFile, RefusedWithoutAnEncoderAndMakesNoFile) {
  platform::testing::TempTree tmp;
  const auto image = Filled(4, 4, Argb(255, 1, 2, 3));
  for (const char* name : {"a.txt", "a.gif", "a.PNG", "noext"}) {
    SCOPED_TRACE(name);
    const std::string path = tmp.Path(name);
    EXPECT_FALSE(SaveImageToFile(image.get(), U16(path), 90));
    EXPECT_FALSE(Exists(path));
  }
  EXPECT_FALSE(SaveImageToFile(nullptr, U16(tmp.Path("null.png")), 90));
  EXPECT_FALSE(Exists(tmp.Path("null.png")));
  // The extension is a known one here, so the refusal comes from the missing directory, which
  // saving does not create.
  EXPECT_FALSE(SaveImageToFile(image.get(), U16(tmp.Path("missing/x.png")), 90));
}

// A bitmap handle is written as GDI+ reads one: its colour bytes as they are, opaque.
TEST(SaveHBitmapToFile, WritesTheRowsOpaqueAsPngAndBmp) {
  platform::testing::TempTree tmp;
  const std::vector<uint32_t> rows = {Argb(255, 200, 10, 20), Argb(128, 100, 50, 0), Argb(0, 0, 0, 0),
                                      Argb(255, 1, 2, 3),     Argb(255, 0, 255, 0),  Argb(64, 64, 64, 64)};
  // Three by two pixels in one plane of 32 bits: the array has to hold exactly these six values,
  // row after row.
  const platform::HBITMAP bitmap = platform::CreateBitmap(3, 2, 1, 32, rows.data());
  ASSERT_NE(bitmap, nullptr);
  for (const char* name : {"h.png", "h.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = tmp.Path(name);
    ASSERT_TRUE(SaveHBitmapToFile(bitmap, U16(path), 90));
    const std::string bytes = platform::testing::TempTree::Read(path);
    const auto back = BitmapFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Width(), 3);
    ASSERT_EQ(back->Height(), 2);
    // The OR sets alpha to 255 and leaves the colour bytes alone, so 0x80643200 is expected back
    // as 0xFF643200. Dividing by the old alpha, as for a premultiplied image, would change the
    // colour and fail.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(back->Pixels()[i], rows[i] | 0xFF000000u) << i;
  }
  for (const char* name : {"h.gif", "h.txt", "noext"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveHBitmapToFile(bitmap, U16(tmp.Path(name)), 90));
    EXPECT_FALSE(Exists(tmp.Path(name)));
  }
  // For JPEG only success and the file's existence are checked, because its pixels would not match
  // exactly.
  const std::string jpeg = tmp.Path("h.jpg");
  EXPECT_TRUE(SaveHBitmapToFile(bitmap, U16(jpeg), 80));
  EXPECT_TRUE(Exists(jpeg));
  EXPECT_TRUE(platform::DeleteObject(bitmap));
  // DeleteObject does not change the variable, so this passes a stale handle that is not null; it
  // must be refused just as the null one is.
  EXPECT_FALSE(SaveHBitmapToFile(bitmap, U16(tmp.Path("gone.png")), 90)) << "a deleted handle";
  EXPECT_FALSE(SaveHBitmapToFile(nullptr, U16(tmp.Path("null.png")), 90));
  EXPECT_FALSE(Exists(tmp.Path("gone.png")));

  // An icon's colour bitmap holds its pixels; its one-bit mask has no rows to write.
  const platform::HICON icon = platform::CreateIconFromPixels(2, 1, {Argb(255, 9, 8, 7), Argb(255, 7, 8, 9)});
  platform::ICONINFOEXW info;
  ASSERT_TRUE(platform::GetIconInfoExW(icon, &info));
  const std::string from_icon = tmp.Path("icon.png");
  ASSERT_TRUE(SaveHBitmapToFile(info.hbmColor, U16(from_icon), 0));
  const std::string bytes = platform::testing::TempTree::Read(from_icon);
  const auto back = BitmapFromMemory(bytes.data(), bytes.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Pixel(1, 0), Argb(255, 7, 8, 9));
  EXPECT_FALSE(SaveHBitmapToFile(info.hbmMask, U16(tmp.Path("mask.png")), 0));
  // The two bitmaps handed out with the icon info are objects of their own and are released apart
  // from the icon.
  platform::DeleteObject(info.hbmColor);
  platform::DeleteObject(info.hbmMask);
  platform::DestroyIcon(icon);
}

// A target of {0, 0} stands for the size of the source, which the comparison with an explicit {40,
// 40} at the end confirms pixel by pixel.
TEST(MakeRoundBitmap, CircleOfTheSourceSize) {
  const auto source = Filled(40, 40, Argb(255, 200, 0, 0));
  const auto round = MakeRoundBitmap(source.get(), {0, 0});
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->Width(), 40);
  EXPECT_EQ(round->Height(), 40);
  EXPECT_EQ(round->Format(), PixelFormat32bppARGB);
  // Besides the four corners, (3, 3) lies outside too: its centre is 16.5 pixels from the middle
  // in both directions, about 23.3 in all, against a radius of 20.
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {3, 3}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(A(round->Pixel(x, y)), 0u);
  }
  EXPECT_EQ(round->Pixel(20, 20), Argb(255, 200, 0, 0));
  // The centre of this pixel is about 18.5 from the middle, inside the radius of 20, so it must
  // keep full alpha and the source colour.
  EXPECT_EQ(round->Pixel(20, 1), Argb(255, 200, 0, 0));

  const auto same = MakeRoundBitmap(source.get(), {40, 40});
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(same->Pixels(), same->Pixels() + 1600),
            std::vector<uint32_t>(round->Pixels(), round->Pixels() + 1600));
}

TEST(MakeRoundBitmap, ScalesToTheTargetAndKeepsStraightColourAtTheEdge) {
  const auto wide = Filled(100, 50, Argb(255, 255, 255, 255));
  // The result takes the target's size even though the source is twice as wide as high. With a
  // plain white source the test does not tell stretching from cropping.
  const auto scaled = MakeRoundBitmap(wide.get(), {30, 30});
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->Width(), 30);
  EXPECT_EQ(scaled->Height(), 30);
  EXPECT_EQ(A(scaled->Pixel(15, 15)), 255u);
  EXPECT_EQ(A(scaled->Pixel(0, 0)), 0u);

  const auto white = Filled(40, 40, Argb(255, 255, 255, 255));
  const auto round = MakeRoundBitmap(white.get(), {0, 0});
  int partial = 0;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 40; ++y) {
      const uint32_t px = round->Pixel(x, y);
      // Only partly covered pixels tell straight from premultiplied colour: at alpha 100, straight
      // white still reads 255 in each channel, premultiplied white would read 100.
      if (A(px) == 0 || A(px) == 255) continue;
      ++partial;
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      EXPECT_EQ(R(px), 255u);
      EXPECT_EQ(G(px), 255u);
      EXPECT_EQ(B(px), 255u);
    }
  }
  // Without this check a hard-edged circle with no partial pixels would pass the loop above
  // untested.
  EXPECT_GT(partial, 0);
  EXPECT_EQ(MakeRoundBitmap(nullptr, {10, 10}), nullptr);
}

// The one-pass decode and cut must give what decoding and cutting in two steps gives, for
// translucent RGBA (PNG) and opaque RGB (JPEG) sources, scaled or not.
TEST(RoundBitmapFromMemory, MatchesDecodingThenCutting) {
  platform::testing::TempTree tmp;
  auto translucent = Pattern(37, 29);
  // Since 7 and 256 share no factor, the alpha runs through all 256 values before it repeats, and
  // 37 * 29 = 1073 pixels are enough to meet each of them.
  for (int i = 0; i < 37 * 29; ++i)
    translucent->Pixels()[i] = (translucent->Pixels()[i] & 0xFFFFFF) | ((i * 7 % 256) << 24);
  ASSERT_TRUE(SaveImageToFile(translucent.get(), U16(tmp.Path("a.png")), 0));
  ASSERT_TRUE(SaveImageToFile(Pattern(37, 29).get(), U16(tmp.Path("b.jpg")), 90));
  for (const char* name : {"a.png", "b.jpg"}) {
    const std::string bytes = platform::testing::TempTree::Read(tmp.Path(name));
    const auto decoded = BitmapFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(decoded, nullptr);
    // The targets cover keeping 37 by 29, shrinking to a square, and widening to 50 while the
    // height drops to 20.
    for (platform::SIZE target : {platform::SIZE{0, 0}, platform::SIZE{16, 16}, platform::SIZE{50, 20}}) {
      SCOPED_TRACE(::testing::Message() << name << " " << target.cx << "x" << target.cy);
      const auto expected = MakeRoundBitmap(decoded.get(), target);
      const auto round = RoundBitmapFromMemory(bytes.data(), bytes.size(), target);
      ASSERT_NE(round, nullptr);
      ASSERT_EQ(round->Width(), expected->Width());
      ASSERT_EQ(round->Height(), expected->Height());
      EXPECT_EQ(round->Format(), PixelFormat32bppARGB);
      const size_t n = static_cast<size_t>(round->Width()) * round->Height();
      EXPECT_EQ(std::vector<uint32_t>(round->Pixels(), round->Pixels() + n),
                std::vector<uint32_t>(expected->Pixels(), expected->Pixels() + n));
    }
  }
  const std::string text = "not an image";
  EXPECT_EQ(RoundBitmapFromMemory(text.data(), text.size(), {10, 10}), nullptr);
  // The length claims ten bytes, so the null pointer has to be noticed before anything is read.
  EXPECT_EQ(RoundBitmapFromMemory(nullptr, 10, {10, 10}), nullptr);
}

TEST(BitmapFromPixels, CopiesTheRowsOrGivesNull) {
  // Six different values make a swapped row or column visible; they are compared raw, so they need
  // not be sensible colours.
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
  for (uint32_t format : {PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    const auto image = BitmapFromPixels(pixels.data(), 3, 2, format);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format(), format);
    EXPECT_EQ(std::vector<uint32_t>(image->Pixels(), image->Pixels() + 6), pixels);
  }
  EXPECT_EQ(BitmapFromPixels(nullptr, 3, 2, PixelFormat32bppARGB), nullptr);
  EXPECT_EQ(BitmapFromPixels(pixels.data(), 3, 2, 0x21808), nullptr);  // 24 bpp RGB
  // A zero width and a negative height are refused even though the pixels and the format are
  // valid.
  EXPECT_EQ(BitmapFromPixels(pixels.data(), 0, 2, PixelFormat32bppARGB), nullptr);
  EXPECT_EQ(BitmapFromPixels(pixels.data(), 3, -1, PixelFormat32bppARGB), nullptr);
}

TEST(BitmapFromMemory, NonImageBytesGiveNull) {
  const std::string text = "this is no picture at all";
  EXPECT_EQ(BitmapFromMemory(text.data(), text.size()), nullptr);
  // A valid pointer with no bytes and a null pointer with a claimed length are separate cases, and
  // both must give null.
  EXPECT_EQ(BitmapFromMemory(text.data(), 0), nullptr);
  EXPECT_EQ(BitmapFromMemory(nullptr, 10), nullptr);
}

// Decoding goes through the kit's size bound: a small file declaring 20000×20000 is refused
// before gigabytes of pixels are allocated.
TEST(BitmapFromMemory, HugeDeclaredImagesAreRefusedBeforeThePixelsAreAllocated) {
  // At 4 bytes a pixel this picture would need 1,600,000,000 bytes, far above the limit of 16 <<
  // 20 = 16,777,216 checked for a single allocation below.
  const std::string huge = SOUI::testing::MakePng(20000, 20000, 27);
  KitApp app;
  // Keeps the log quiet during the refused decodes; the previous sink goes back in after the loop.
  const auto old = SOUI::SetKitLogSink([](const std::string&) {});
  // The first pass decodes to a GpBitmap, the second to a kit bitmap. The second needs the KitApp
  // above, or it would give null for lack of an application and say nothing about the size.
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path);
    // Starts as true so that the test fails if the lambda is never run.
    bool decoded = true;
    const auto largest = SOUI::testing::LargestAllocationDuring([&] {
      decoded = path == 0 ? BitmapFromMemory(huge.data(), huge.size()) != nullptr
                          : bool(LoadBitmapFromMemory(huge.data(), huge.size()));
    });
    EXPECT_FALSE(decoded);
    // The measurement can be absent, in which case only the refusal itself is checked.
    if (largest) {
      EXPECT_LT(*largest, 16u << 20) << "bytes in one allocation";
    }
  }
  SOUI::SetKitLogSink(old);
  // The opposite case: a row of 16384 pixels is wide but small in all, and has to decode right up
  // to its last pixel.
  const std::string wide = SOUI::testing::MakePng(16384, 1, 1);
  const auto image = BitmapFromMemory(wide.data(), wide.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 16384);
  EXPECT_EQ(image->Pixel(16383, 0), Argb(255, 0, 0, 0));
}

// Goes through a temporary file because saving takes a path; the returned string holds the bytes,
// so they outlast the tree. The save is checked with EXPECT since ASSERT works only in functions
// returning void.
std::string PngBytes(const GpBitmap& image) {
  platform::testing::TempTree tmp;
  const std::string path = tmp.Path("x.png");
  EXPECT_TRUE(SaveImageToFile(&image, U16(path), 0));
  return platform::testing::TempTree::Read(path);
}

// Kit bitmaps hold colour multiplied by alpha: white at alpha 128 becomes 255 * 128 / 255 = 128 in
// each channel. A source that is already premultiplied must pass unchanged, as a second
// multiplication would turn 100 into about 50.
TEST(KitBitmaps, StraightAlphaIsPremultipliedOnTheWayIn) {
  KitApp app;
  const auto straight = Filled(2, 1, Argb(128, 255, 255, 255));
  const CAutoRefPtr<IBitmap> kit = GdiplusToKitBitmap(straight.get());
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->Width(), 2);
  EXPECT_EQ(kit->GetPixelBits()[1], Argb(128, 128, 128, 128));

  const auto premultiplied = Filled(1, 1, Argb(128, 100, 50, 25), PixelFormat32bppPARGB);
  const CAutoRefPtr<IBitmap> kit2 = GdiplusToKitBitmap(premultiplied.get());
  ASSERT_TRUE(kit2);
  EXPECT_EQ(kit2->GetPixelBits()[0], Argb(128, 100, 50, 25));
  EXPECT_FALSE(GdiplusToKitBitmap(nullptr));
}

TEST(KitBitmaps, LoadBitmapFromMemoryGivesPremultipliedPixels) {
  auto image = Filled(3, 2, Argb(255, 10, 20, 30));
  image->Pixels()[4] = Argb(128, 255, 255, 255);
  // Red under zero alpha: multiplying removes the colour, so the kit pixel is expected to be 0 as
  // a whole.
  image->Pixels()[5] = Argb(0, 255, 0, 0);
  const std::string png = PngBytes(*image);
  const std::string text = "GIF89a? no";
  {
    // The application lives only within these braces, and the checks after them depend on it being
    // gone.
    KitApp app;
    const CAutoRefPtr<IBitmap> kit = LoadBitmapFromMemory(png.data(), png.size());
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->Width(), 3);
    EXPECT_EQ(kit->Height(), 2);
    EXPECT_EQ(kit->GetPixelBits()[0], Argb(255, 10, 20, 30));
    EXPECT_EQ(kit->GetPixelBits()[4], Argb(128, 128, 128, 128));
    EXPECT_EQ(kit->GetPixelBits()[5], 0u);
    EXPECT_FALSE(LoadBitmapFromMemory(text.data(), text.size()));
  }
  EXPECT_EQ(SOUI::SApplication::getSingletonPtr(), nullptr);
  // The same bytes loaded above, so null can only come from the missing application. The picture
  // was also encoded before any application existed, which shows that saving needs none.
  EXPECT_FALSE(LoadBitmapFromMemory(png.data(), png.size()));
  const std::vector<uint32_t> px(4, 0xFF000000);
  EXPECT_FALSE(CreateKitBitmap(px.data(), 2, 2));
  EXPECT_FALSE(GdiplusToKitBitmap(image.get()));
}

TEST(KitBitmaps, CreateKitBitmapReadsBackItsRows) {
  KitApp app;
  // No channel exceeds its alpha, as premultiplied colour demands, and the rows must come back
  // exactly as they went in.
  const std::vector<uint32_t> px = {Argb(255, 1, 2, 3), Argb(128, 64, 0, 0), 0,
                                    Argb(255, 9, 8, 7), Argb(10, 10, 0, 0),  Argb(255, 255, 255, 255)};
  const CAutoRefPtr<IBitmap> kit = CreateKitBitmap(px.data(), 3, 2);
  ASSERT_TRUE(kit);
  EXPECT_EQ(std::vector<uint32_t>(kit->GetPixelBits(), kit->GetPixelBits() + 6), px);
  EXPECT_FALSE(CreateKitBitmap(px.data(), 0, 2));
}

// The converter takes over the caller's reference and has to drop it on success and on failure
// alike. The pixel (128, 128, 128, 128) keeps its bytes although the result's format is
// PixelFormat32bppARGB: nothing is divided back.
TEST(KitBitmaps, BitmapToGdiplusCopiesPremultipliedBytesAndReleasesItsReference) {
  KitApp app;
  const std::vector<uint32_t> px = {Argb(128, 128, 128, 128), Argb(255, 1, 2, 3)};
  CAutoRefPtr<IBitmap> kit = CreateKitBitmap(px.data(), 2, 1);
  ASSERT_TRUE(kit);
  // Taken before the move, after which the smart pointer can no longer be used to reach the
  // bitmap.
  IBitmap* raw = kit.get();
  raw->AddRef();  // the reference this test keeps to watch the count
  const auto image = BitmapToGdiplus(std::move(kit));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Format(), PixelFormat32bppARGB);
  EXPECT_EQ(std::vector<uint32_t>(image->Pixels(), image->Pixels() + 2), px);
  // AddRef returns the new count, so a reference kept by the converter would show as 3. The two
  // Release calls then give back both of the test's own.
  EXPECT_EQ(raw->AddRef(), 2);  // only ours is left (and this one)
  raw->Release();
  raw->Release();

  // This bitmap is never given any pixels, so the conversion fails. Release returning 0 shows that
  // the test held the last reference and the failing path had dropped the other.
  CAutoRefPtr<IBitmap> empty = app.render()->CreateBitmap();
  IBitmap* empty_raw = empty.get();
  empty_raw->AddRef();
  EXPECT_EQ(BitmapToGdiplus(std::move(empty)), nullptr);
  EXPECT_EQ(empty_raw->Release(), 0);
  EXPECT_EQ(BitmapToGdiplus(CAutoRefPtr<IBitmap>()), nullptr);
}

}  // namespace
}  // namespace sarnovel
