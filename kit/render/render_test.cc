/*
 * Draws shapes, bitmaps and text into a small target and checks chosen pixels, then feeds encoded
 * images to the decoder and checks what comes back or is refused. The Render fixture gives a test
 * its own factory and 120×120 target, so pens, clips and ink do not carry over to the next one.
 * Pixels compare as premultiplied ARGB32, which Argb makes from an opaque COLORREF. The image
 * tests build their PNG, ICO, SVG and GIF bytes in memory; those for oversized images also capture
 * the log and measure the largest allocation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/kit_log.h"
#include "kit/render/image_loader.h"
#include "kit/render/render_types.h"
#include "kit/skin/more_skins.h"
#include "kit/testing/test_gif.h"
#include "kit/testing/test_images.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

using testing::AlphaOf;
using testing::BlueOf;
using testing::Clean;
using testing::GreenOf;
using testing::Inked;
using testing::PixelOf;
using testing::RedOf;

// Full alpha makes the plain and the premultiplied form of a colour equal, so a painted pixel can
// be compared exactly with Argb of it.
constexpr COLORREF kRedColor = RGBA(255, 0, 0, 255);
constexpr COLORREF kGreenColor = RGBA(0, 255, 0, 255);
constexpr COLORREF kBlueColor = RGBA(0, 0, 255, 255);

// Premultiplied ARGB32 of an opaque colour.
uint32_t Argb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class Render : public ::testing::Test {
 protected:
  // Must stay declared before rt, whose initialiser calls it; members are destroyed in reverse
  // order, so the target goes first.
  CAutoRefPtr<IRenderFactory> factory = CreateRenderFactory();
  CAutoRefPtr<IRenderTarget> rt = factory->CreateRenderTarget(120, 120);

  // `px` needs at least w × h values, since Init sees only a pointer. The vector dies on return,
  // so tests that read the bitmap later rely on Init having copied the pixels. The check is an
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  CAutoRefPtr<IBitmap> Bitmap(int w, int h, std::vector<uint32_t> px) {
    CAutoRefPtr<IBitmap> b = factory->CreateBitmap();
    EXPECT_TRUE(b->Init(w, h, px.data()));
    return b;
  }
};

TEST_F(Render, BitmapInitReadsBackAndRefusesBadSizes) {
  // Valid premultiplied values: no colour channel is above its alpha, as with 0x40, 0x20 and 0x10
  // under 0x80.
  const std::vector<uint32_t> px = {0x80402010, 0xFF00FF00, 0x00000000, 0x7F7F7F7F};
  auto b = Bitmap(2, 2, px);
  EXPECT_EQ(b->Width(), 2);
  EXPECT_EQ(std::vector<uint32_t>(b->GetPixelBits(), b->GetPixelBits() + 4), px);
  CAutoRefPtr<IBitmap> bad = factory->CreateBitmap();
  EXPECT_FALSE(bad->Init(0, 5, nullptr));
  EXPECT_FALSE(bad->Init(-1, 5, nullptr));
  // A refused Init leaves the new bitmap empty, which shows as null pixels.
  EXPECT_EQ(bad->GetPixelBits(), nullptr);
}

TEST_F(Render, FillsBlendAndClearReplaces) {
  rt->FillSolidRect({0, 0, 10, 10}, RGBA(0x33, 0x33, 0x33, 0x88));
  EXPECT_EQ(AlphaOf(PixelOf(rt.get(), 5, 5)), 0x88);
  // Right and bottom edges are exclusive: a rectangle ending at 10 paints column 9 last.
  EXPECT_TRUE(Clean(rt.get(), 10, 5));
  rt->FillSolidRect({0, 0, 10, 10}, RGBA(255, 255, 255, 0));  // transparent: no change
  EXPECT_EQ(AlphaOf(PixelOf(rt.get(), 5, 5)), 0x88);
  // Blending a transparent colour would leave the 0x88 in place, as the fill above did; only
  // replacing brings the pixel back to zero.
  rt->ClearRect({0, 0, 10, 10}, RGBA(0, 0, 0, 0));
  EXPECT_TRUE(Clean(rt.get(), 5, 5));
}

TEST_F(Render, RoundedRectangleLeavesItsCornersOut) {
  // The top-left corner circle has its centre at (20,20) and radius 10. The middle of pixel
  // (11,11) is 8.5 away on both axes, about 12 in all, so it stays clean; that of (14,14) is 5.5
  // away on both, about 7.8, so it is filled.
  rt->FillRoundRect({10, 10, 50, 50}, {10, 10}, kRedColor);
  EXPECT_TRUE(Clean(rt.get(), 10, 10));
  EXPECT_TRUE(Clean(rt.get(), 11, 11));
  EXPECT_TRUE(Clean(rt.get(), 49, 49));
  EXPECT_EQ(PixelOf(rt.get(), 30, 10), Argb(kRedColor));  // edge middle
  EXPECT_EQ(PixelOf(rt.get(), 10, 30), Argb(kRedColor));
  EXPECT_EQ(PixelOf(rt.get(), 14, 14), Argb(kRedColor));  // inside the curve

  auto pen = factory->CreatePen(PS_SOLID, kBlueColor, 1);
  rt->SelectPen(pen.get());
  rt->DrawRoundRect({60, 60, 100, 100}, {10, 10});
  EXPECT_TRUE(Inked(rt.get(), 80, 60));
  EXPECT_TRUE(Clean(rt.get(), 80, 80));  // outline only
  EXPECT_TRUE(Clean(rt.get(), 60, 60));
}

TEST_F(Render, ArcRunsClockwiseFromThreeOClock) {
  auto pen = factory->CreatePen(PS_SOLID, kRedColor, 3);
  rt->SelectPen(pen.get());
  rt->DrawArc({10, 10, 111, 111}, 0, 90, false);  // centre (60,60), radius 50
  EXPECT_TRUE(Inked(rt.get(), 110, 60));          // 3 o'clock
  EXPECT_TRUE(Inked(rt.get(), 60, 110));          // 6 o'clock: clockwise on screen
  // The middle of the sweep: 50 × cos 45° is about 35, so the arc passes (95,95). The clean check
  // at (25,25) is the same point mirrored through the centre.
  EXPECT_TRUE(Inked(rt.get(), 95, 95));
  EXPECT_TRUE(Clean(rt.get(), 60, 10));  // 12 o'clock
  EXPECT_TRUE(Clean(rt.get(), 10, 60));  // 9 o'clock
  EXPECT_TRUE(Clean(rt.get(), 25, 25));
}

TEST_F(Render, PenWidthAppliesUntilTheOldPenIsRestored) {
  auto thick = factory->CreatePen(PS_SOLID, kGreenColor, 3);
  CAutoRefPtr<IPen> old = rt->SelectPen(thick.get());
  // No pen is selected in a new target, so the first call has none to return.
  EXPECT_FALSE(old);
  const POINT line[] = {{10, 20}, {90, 20}, {90, 60}};
  rt->DrawLines(line, 3);
  // A pen 3 wide centred on row 20 covers rows 19 to 21. The vertical stroke at x = 90 likewise
  // covers columns 89 to 91.
  for (int y : {19, 20, 21}) EXPECT_EQ(PixelOf(rt.get(), 50, y), Argb(kGreenColor)) << y;
  for (int y : {17, 23}) EXPECT_TRUE(Clean(rt.get(), 50, y)) << y;
  for (int x : {89, 90, 91}) EXPECT_TRUE(Inked(rt.get(), x, 40)) << x;

  auto thin = factory->CreatePen(PS_SOLID, kRedColor, 1);
  rt->SelectPen(thin.get());
  // Selecting hands back the pen it replaces, here thin, so that a caller can put it back
  // afterwards.
  CAutoRefPtr<IPen> back = rt->SelectPen(thick.get());
  EXPECT_EQ(back.get(), thin.get());
  // Makes thin current again; otherwise the second line would come out green and 3 wide.
  rt->SelectPen(thin.get());
  const POINT second[] = {{10, 80}, {90, 80}};
  rt->DrawLines(second, 2);
  EXPECT_EQ(PixelOf(rt.get(), 50, 80), Argb(kRedColor));
  EXPECT_TRUE(Clean(rt.get(), 50, 79));
  EXPECT_TRUE(Clean(rt.get(), 50, 81));
}

TEST_F(Render, EllipseAndRectangleOutlines) {
  auto pen = factory->CreatePen(PS_SOLID, kRedColor, 1);
  rt->SelectPen(pen.get());
  // The outline lies on the edge pixels inside the exclusive right and bottom: columns 0 and 19,
  // rows 0 and 9.
  rt->DrawRectangle({0, 0, 20, 10});
  EXPECT_TRUE(Inked(rt.get(), 0, 0));
  EXPECT_TRUE(Inked(rt.get(), 19, 9));
  EXPECT_TRUE(Clean(rt.get(), 20, 10));
  EXPECT_TRUE(Clean(rt.get(), 10, 5));
  // An odd size of 41 gives the ellipse a middle pixel: its edge pixels are 30 and 70, its centre
  // (50,50).
  rt->DrawEllipse({30, 30, 71, 71});
  EXPECT_TRUE(Inked(rt.get(), 50, 30));
  EXPECT_TRUE(Clean(rt.get(), 31, 31));
  EXPECT_TRUE(Clean(rt.get(), 50, 50));
  rt->FillEllipse({80, 80, 120, 120}, kBlueColor);
  EXPECT_EQ(PixelOf(rt.get(), 100, 100), Argb(kBlueColor));
  EXPECT_TRUE(Clean(rt.get(), 81, 81));
}

TEST_F(Render, StretchScalesAndTileRepeatsAndNaturalKeepsSize) {
  auto b = Bitmap(2, 1, {Argb(kRedColor), Argb(kBlueColor)});
  // Each source pixel spreads over 10 columns. Without a filter the two colours do not mix at the
  // seam, so exact comparison works.
  rt->DrawBitmapEx({0, 0, 20, 4}, b.get(), nullptr, MAKELONG_EXPAND(EM_STRETCH, kFilterNone));
  EXPECT_EQ(PixelOf(rt.get(), 5, 2), Argb(kRedColor));
  EXPECT_EQ(PixelOf(rt.get(), 15, 2), Argb(kBlueColor));
  // Tiling repeats the 2×1 bitmap both ways: even columns are red and odd ones blue, in all four
  // rows.
  rt->DrawBitmapEx({0, 10, 20, 14}, b.get(), nullptr, MAKELONG_EXPAND(EM_TILE, kFilterNone));
  EXPECT_EQ(PixelOf(rt.get(), 2, 12), Argb(kRedColor));
  EXPECT_EQ(PixelOf(rt.get(), 3, 12), Argb(kBlueColor));
  EXPECT_EQ(PixelOf(rt.get(), 19, 13), Argb(kBlueColor));
  // At its natural size the bitmap covers just (0,20) and (1,20), whatever the size of the
  // destination.
  rt->DrawBitmapEx({0, 20, 20, 24}, b.get(), nullptr, EM_NULL);
  EXPECT_EQ(PixelOf(rt.get(), 1, 20), Argb(kBlueColor));
  EXPECT_TRUE(Clean(rt.get(), 1, 21));
  EXPECT_TRUE(Clean(rt.get(), 5, 20));
  // A source rectangle picks part of the bitmap; alpha scales the paint.
  const RECT right{1, 0, 2, 1};
  // The source rectangle leaves only the blue pixel. Opaque blue painted at alpha 0x80 gives 0x80
  // in both the alpha and the premultiplied blue channel.
  rt->DrawBitmapEx({0, 30, 10, 34}, b.get(), &right, MAKELONG_EXPAND(EM_STRETCH, kFilterNone), 0x80);
  EXPECT_EQ(BlueOf(PixelOf(rt.get(), 2, 31)), 0x80);
  EXPECT_EQ(AlphaOf(PixelOf(rt.get(), 2, 31)), 0x80);
}

TEST_F(Render, NineSliceKeepsCornersAndStretchesTheMiddle) {
  const uint32_t R = Argb(kRedColor), G = Argb(kGreenColor), B = Argb(kBlueColor);
  // 6×6: 2-px corners red, edges green, middle blue.
  std::vector<uint32_t> px(36);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // True in the outer two columns or rows; both together make a corner, one alone an edge.
      const bool ex = x < 2 || x >= 4, ey = y < 2 || y >= 4;
      px[y * 6 + x] = (ex && ey) ? R : (ex || ey) ? G : B;
    }
  auto b = Bitmap(6, 6, px);
  // The destination is 60×40, so with margins of 2 the corners keep their 2×2 pixels and the 2×2
  // middle stretches to 56×36.
  rt->DrawBitmap9Patch({10, 10, 70, 50}, b.get(), nullptr, {2, 2, 2, 2}, MAKELONG_EXPAND(EM_STRETCH, kFilterNone));
  // Points from all four corners, among them (69,10) and (68,49), the last column and the last row
  // inside the exclusive edges.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {11, 11}, {69, 10}, {68, 49}, {10, 49}})
    EXPECT_EQ(PixelOf(rt.get(), x, y), R) << x << "," << y;
  EXPECT_EQ(PixelOf(rt.get(), 12, 12), B);  // the middle starts right after the corner
  EXPECT_EQ(PixelOf(rt.get(), 40, 30), B);
  EXPECT_EQ(PixelOf(rt.get(), 40, 10), G);
  EXPECT_EQ(PixelOf(rt.get(), 10, 30), G);
  EXPECT_TRUE(Clean(rt.get(), 70, 50));
}

TEST_F(Render, RegionsCombineAndClip) {
  auto rgn = factory->CreateRegion();
  // The circle has centre (20,20) and radius 20, so (0,20) is just inside, (2,2) falls in the
  // cut-off corner and column 40 is past the exclusive edge.
  rgn->CombineEllipse({0, 0, 40, 40}, RGN_COPY);
  EXPECT_TRUE(rgn->PtInRegion({20, 20}));
  EXPECT_TRUE(rgn->PtInRegion({0, 20}));
  EXPECT_FALSE(rgn->PtInRegion({2, 2}));
  EXPECT_FALSE(rgn->PtInRegion({40, 20}));
  rt->PushClipRegion(rgn.get());
  // The fill covers the whole target, so whatever stays clean was held back by the clip.
  rt->FillSolidRect({0, 0, 120, 120}, kRedColor);
  rt->PopClip();
  EXPECT_EQ(PixelOf(rt.get(), 20, 20), Argb(kRedColor));
  EXPECT_TRUE(Clean(rt.get(), 2, 2));
  EXPECT_TRUE(Clean(rt.get(), 60, 20));
  rt->FillSolidRect({100, 100, 110, 110}, kBlueColor);  // the clip is gone after the pop
  EXPECT_EQ(PixelOf(rt.get(), 105, 105), Argb(kBlueColor));

  auto box = factory->CreateRegion();
  box->CombineRect({0, 0, 100, 34}, RGN_COPY);
  // Intersecting columns 0 to 100 with 50 to 200, and rows 0 to 34 with 0 to 200, leaves 50 to 100
  // by 0 to 34.
  box->CombineRect({50, 0, 200, 200}, RGN_AND);
  EXPECT_TRUE(box->PtInRegion({60, 20}));
  EXPECT_FALSE(box->PtInRegion({40, 20}));
  EXPECT_FALSE(box->PtInRegion({60, 34}));
  EXPECT_EQ(box->GetRgnBox(), (RECT{50, 0, 100, 34}));
  // RGN_COPY drops what the region held; the new box shares nothing with the old one.
  box->CombineRect({0, 0, 10, 10}, RGN_COPY);
  EXPECT_EQ(box->GetRgnBox(), (RECT{0, 0, 10, 10}));
  auto round = factory->CreateRegion();
  round->CombineRoundRect({0, 0, 40, 40}, {10, 10}, RGN_COPY);
  EXPECT_FALSE(round->PtInRegion({0, 0}));
  EXPECT_TRUE(round->PtInRegion({20, 0}));

  rt->PushClipRect({0, 0, 10, 10});
  rt->PushClipRect({5, 5, 50, 50});  // intersects: 5..10
  EXPECT_EQ(rt->GetClipBox(), (RECT{5, 5, 10, 10}));
  // This rectangle does not touch the current 5..10 clip, so intersecting would leave nothing;
  // RGN_COPY replaces the clip instead.
  rt->PushClipRect({20, 20, 30, 30}, RGN_COPY);
  EXPECT_EQ(rt->GetClipBox(), (RECT{20, 20, 30, 30}));
  // One pop for each of the three pushes, RGN_COPY included, brings back the full target.
  rt->PopClip();
  rt->PopClip();
  rt->PopClip();
  EXPECT_EQ(rt->GetClipBox(), (RECT{0, 0, 120, 120}));
}

TEST_F(Render, TextIsInkedInsideItsCalculatedBox) {
  auto font = factory->CreateFont(u"face:微软雅黑,size:14");
  ASSERT_TRUE(font);
  rt->SelectFont(font.get());
  rt->SetTextColor(RGBA(0, 0, 0, 255));
  // An empty box: DT_CALCRECT keeps its top-left at (10,20) and sets the right and bottom from the
  // text.
  RECT box{10, 20, 10, 20};
  const int h = rt->DrawText(u"提示", &box, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(box.right - box.left, 20);
  EXPECT_GE(box.bottom - box.top, 14);
  EXPECT_EQ(h, box.bottom - box.top);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_TRUE(Clean(rt.get(), x, y));  // CALCRECT draws nothing
  // DT_NOCLIP lifts the clip to the box, so ink running past the measured size would land on the
  // target and be counted as outside.
  rt->DrawText(u"提示", &box, DT_SINGLELINE | DT_NOCLIP);
  int inside = 0, outside = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      if (AlphaOf(PixelOf(rt.get(), x, y)) == 0) continue;
      const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 30);
  EXPECT_EQ(outside, 0);

  // The two ways of measuring have to agree, or layout by one and drawing by the other would drift
  // apart.
  SIZE sz = rt->MeasureText(u"提示");
  EXPECT_EQ(sz.cx, box.right - box.left);
  // Right alignment puts the ink at the far edge.
  rt->ClearRect({0, 0, 120, 120}, 0);
  RECT row{0, 60, 120, 90};
  rt->DrawText(u"提示", &row, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
  bool left_half = false, right_half = false;
  // Sorts the ink by the middle column, 60. Two glyphs of size 14 aligned right in a row 120 wide
  // stay well inside the right half.
  for (int y = 60; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      if (Inked(rt.get(), x, y)) (x < 60 ? left_half : right_half) = true;
  EXPECT_FALSE(left_half);
  EXPECT_TRUE(right_half);
}

// The ink's lowest row of a capital drawn centred in a 36-high row: its baseline there.
int CentredBaselineRow(IRenderFactory* factory, IRenderTarget* rt, std::u16string_view font) {
  auto f = factory->CreateFont(font);
  rt->SelectFont(f.get());
  // The target is shared between calls, so ink of the previous font would otherwise be found as
  // well.
  rt->ClearRect({0, 0, 120, 120}, 0);
  RECT row{0, 40, 120, 76};
  // H and E have no descenders, so their lowest inked row marks the baseline.
  rt->DrawText(u"HE", &row, DT_SINGLELINE | DT_VCENTER);
  // Rows are scanned from the top, so the last one with ink wins. Stays -1 when nothing was drawn,
  // which the caller's check against 40 turns into a failure.
  int bottom = -1;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x)
      if (Inked(rt, x, y)) bottom = y;
  return bottom;
}

TEST_F(Render, CentredLinesOfDifferentFacesShareOneBaseline) {
  // A Latin face and CJK faces (whose lines are taller) in rows of one height, as a menu of
  // languages draws them: their capitals stand on one line.
  const int latin = CentredBaselineRow(factory.get(), rt.get(), u"face:Segoe UI,size:21");
  // Without these bounds, text that never appeared would give -1 for all fonts and the comparisons
  // below would still agree.
  ASSERT_GT(latin, 40);
  ASSERT_LT(latin, 76);
  for (std::u16string_view font :
       {u"face:Microsoft YaHei,size:21", u"face:Yu Gothic UI,size:21", u"face:Malgun Gothic,size:21", u"size:21"}) {
    // The descriptors are plain ASCII, so narrowing them unit by unit keeps them readable in the
    // trace.
    SCOPED_TRACE(std::string(font.begin(), font.end()));
    EXPECT_EQ(CentredBaselineRow(factory.get(), rt.get(), font), latin);
  }
  // A line as tall as its box stays inside it.
  auto tall = factory->CreateFont(u"face:Microsoft YaHei,size:21");
  rt->SelectFont(tall.get());
  // The box is exactly one measured line high, which leaves centring no room to shift the text.
  RECT tight{0, 0, 120, rt->MeasureText(u"日本語").cy};
  rt->ClearRect({0, 0, 120, 120}, 0);
  rt->DrawText(u"日本語", &tight, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
  for (int y = tight.bottom; y < 120; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_TRUE(Clean(rt.get(), x, y)) << x << "," << y;
}

TEST_F(Render, WordBreakWrapsAtTheGivenWidth) {
  auto font = factory->CreateFont(u"face:Segoe UI,size:14");
  rt->SelectFont(font.get());
  // The width is the limit to wrap at and the bottom is filled in by the call; 1000 is wide enough
  // to keep this text on one line, so `one.bottom` is the height of a line.
  RECT one{0, 0, 1000, 0};
  rt->DrawText(u"several words that wrap", &one, DT_CALCRECT | DT_WORDBREAK);
  RECT narrow{0, 0, 60, 0};
  rt->DrawText(u"several words that wrap", &narrow, DT_CALCRECT | DT_WORDBREAK);
  // More than twice the height of one line means that the text took at least three.
  EXPECT_GT(narrow.bottom, one.bottom * 2);
  EXPECT_LE(narrow.right, 60);
}

TEST_F(Render, DecoderPremultipliesAndRefusesNonImages) {
  // A PNG with one half-transparent red pixel, written by cairo.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)) = 0x80800000;  // premultiplied red at 0x80
  // cairo must be told of pixels written directly into its memory before it reads the surface
  // again.
  cairo_surface_mark_dirty(s);
  std::string png;
  // cairo hands over the PNG in pieces, so the callback appends. It has to convert to a plain
  // function pointer and can capture nothing; the string travels as the closure.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int len) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);

  // The same bytes load below once a decoder is set, so this null comes from the lack of one.
  EXPECT_FALSE(factory->LoadBitmap(png));  // no decoder yet
  auto decoder = CreateImgDecoderFactory();
  factory->SetImgDecoderFactory(decoder.get());
  auto b = factory->LoadBitmap(png);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width(), 1);
  // PNG stores colour unpremultiplied, so the file holds red 0xFF with alpha 0x80; decoding has to
  // scale the red back to 0x80.
  EXPECT_EQ(PixelOf(b.get(), 0, 0), 0x80800000u);
  // Plain text, no bytes at all, and a PNG signature with nothing after it.
  for (std::string bad : {std::string("not an image"), std::string(), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    EXPECT_FALSE(factory->LoadBitmap(bad)) << bad.size();
  }
}

// Both limits are inclusive: a side may be 16384 and the area 64,000,000. 8000×8000 meets the area
// exactly, while 16384×3907 is 64,012,288 and fails although its sides pass. 0×0 passes here,
// although IBitmap::Init refuses a size of zero.
TEST(ImageSize, LimitsPerSideAndArea) {
  struct Case {
    int64_t width, height;
    bool allowed;
  } cases[] = {
      {16384, 1, true},    {1, 16384, true},    {16385, 1, false},    {1, 16385, false},     {8000, 8000, true},
      {8001, 8000, false}, {16000, 4000, true}, {16384, 3907, false}, {20000, 20000, false}, {0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageSizeAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
  }
}

// A 1.6 MB PNG declaring 20000×20000 would take 1.2 GB of pixels (and far more time to fill):
// every decoding path refuses it from its header, before the pixels are allocated.
TEST(ImageSize, HugeDeclaredImagesAreRefusedBeforeThePixelsAreAllocated) {
  const std::string huge = testing::MakePng(20000, 20000, 27);
  ASSERT_GT(huge.size(), 1'600'000u);
  // The 6-byte ICO header for one entry, then the first 8 bytes of that entry. Its size bytes of 0
  // stand for 256, so the true 20000×20000 appears only in the PNG inside.
  std::string ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  // Completes the 16-byte entry with the image's length and its offset, both little-endian; 22 is
  // 6 for the header plus 16 for the entry.
  for (uint32_t v : {static_cast<uint32_t>(huge.size()), 22u})
    for (int i = 0; i < 4; ++i) ico.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  ico += huge;
  // A few dozen bytes with no pixels at all: the size is known from the attributes alone.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000"/>)";
  auto decoder = CreateImgDecoderFactory();
  const std::pair<const char*, std::function<bool()>> paths[] = {
      {"decoder", [&] { return bool(decoder->Decode(huge, 0)); }},
      {"svg", [&] { return bool(decoder->Decode(svg, 0)); }},
      {"decoder at an icon size", [&] { return bool(decoder->Decode(huge, 16)); }},
      {"icon entry", [&] { return bool(decoder->Decode(ico, 16)); }},
      {"animation",
       [&] {
         std::vector<CAutoRefPtr<IBitmap>> frames;
         std::vector<int> delays;
         return DecodeAnimation(huge, &frames, &delays);
       }},
  };
  for (const auto& path : paths) {
    const std::function<bool()>& decode = path.second;
    SCOPED_TRACE(path.first);
    std::vector<std::string> log;
    auto old = SetKitLogSink([&log](const std::string& l) { log.push_back(l); });
    // Starts as true so that a path which never assigned it would fail the check below.
    bool decoded = true;
    const std::optional<size_t> largest = testing::LargestAllocationDuring([&] { decoded = decode(); });
    // The sink refers to the local `log`, so the old one has to be back before that goes out of
    // scope.
    SetKitLogSink(old);
    EXPECT_FALSE(decoded);
    // Comparing the whole vector also checks that a refusal is logged once, not repeated by
    // several layers.
    EXPECT_EQ(log, std::vector<std::string>{"image of 20000x20000 pixels refused: larger than 16384 per side or "
                                            "64000000 pixels"});
    // The measurement can be absent; the refusal and the log are checked either way.
    if (largest) {
      // 16 MiB leaves room for copies of the 1.6 MB input, but is far below the 1.6 GB that
      // 20000×20000 pixels of 4 bytes take.
      EXPECT_LT(*largest, 16u << 20) << "bytes in one allocation";
    }
  }
  // Frames each within the limits that together would take more than an animation may hold are
  // refused from the header, before the first frame is decoded: a GIF of a few hundred bytes (five
  // frames of one pixel on a 4096 by 4096 screen) would otherwise be composited into five full
  // screens.
  {
    const uint32_t palette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::string gif = testing::MakeGif(1, 1, palette, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {0, 5}});
    // Bytes 6 to 9 of a GIF are the screen's width and height, little-endian, so 00 10 reads as
    // 0x1000. The explicit length is needed because the literal contains NULs.
    gif.replace(6, 4, std::string("\x00\x10\x00\x10", 4));  // the screen: 4096 by 4096
    ASSERT_LT(gif.size(), 512u);
    std::vector<std::string> log;
    auto old = SetKitLogSink([&log](const std::string& l) { log.push_back(l); });
    std::vector<CAutoRefPtr<IBitmap>> frames;
    std::vector<int> delays;
    bool decoded = true;
    const std::optional<size_t> largest =
        testing::LargestAllocationDuring([&] { decoded = DecodeAnimation(gif, &frames, &delays); });
    SetKitLogSink(old);
    EXPECT_FALSE(decoded);
    EXPECT_TRUE(frames.empty());
    // One frame takes 4096 × 4096 × 4 = 67,108,864 bytes. Four come to exactly 268,435,456, so the
    // fifth is the one that goes over the limit.
    EXPECT_EQ(log, std::vector<std::string>{"animation of 5 frames of 4096x4096 pixels refused: more than 268435456 "
                                            "bytes decoded"});
    if (largest) {
      EXPECT_LT(*largest, 16u << 20) << "bytes in one allocation";
    }
  }
  // At the limits an image still decodes; one pixel more does not.
  EXPECT_TRUE(decoder->Decode(testing::MakePng(16384, 1, 1), 0));
  EXPECT_FALSE(decoder->Decode(testing::MakePng(16385, 1, 1), 0));
  EXPECT_FALSE(decoder->Decode(testing::MakePng(1, 16385, 1), 0));
}

// A square PNG of one opaque colour; any alpha in `color` is ignored. A single colour lets a test
// tell which image was picked, even after scaling.
std::string PngOf(int size, COLORREF color) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  // cairo takes channels from 0 to 1, COLORREF holds them from 0 to 255.
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int len) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

// An ICO of PNG entries.
std::string IcoOf(const std::vector<std::pair<int, COLORREF>>& entries) {
  std::vector<std::string> images;
  for (auto& [size, color] : entries) images.push_back(PngOf(size, color));
  std::string ico = {0, 0, 1, 0, static_cast<char>(entries.size()), 0};
  // The first image follows the header and all the entries: with three entries it starts at 6 + 16
  // × 3 = 54.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  // Appends the low `n` bytes of `v`, lowest first, as ICO fields are stored.
  auto le = [&ico](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) ico.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    // Width and height have one byte each, in which 256 does not fit; the format writes it as 0.
    ico.push_back(static_cast<char>(entries[i].first == 256 ? 0 : entries[i].first));
    ico.push_back(static_cast<char>(entries[i].first == 256 ? 0 : entries[i].first));
    ico.push_back(0);
    ico.push_back(0);
    // One colour plane, 32 bits per pixel, then the image's length and where it starts.
    le(1, 2);
    le(32, 2);
    le(static_cast<uint32_t>(images[i].size()), 4);
    le(offset, 4);
    offset += static_cast<uint32_t>(images[i].size());
  }
  // The images must follow in the order of their entries, since the offsets were added up that
  // way.
  for (auto& img : images) ico += img;
  return ico;
}

TEST_F(Render, IconEntryNearestAtOrAboveElseLargestScaledToSize) {
  auto decoder = CreateImgDecoderFactory();
  // The sizes are out of order on purpose of the choice: for 20 the 48 entry comes first and is
  // large enough, but 32 is nearer and has to win.
  const std::string ico = IcoOf({{16, kRedColor}, {48, kBlueColor}, {32, kGreenColor}});
  struct Row {
    int size;
    COLORREF from;
  };
  // 12 is scaled down from 16 and 33 goes up to the 48 entry. Nothing reaches 64, so the largest,
  // 48, is enlarged.
  for (Row row : {Row{16, kRedColor}, Row{12, kRedColor}, Row{20, kGreenColor}, Row{32, kGreenColor},
                  Row{33, kBlueColor}, Row{64, kBlueColor}}) {
    SCOPED_TRACE(row.size);
    auto b = decoder->Decode(ico, row.size);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), row.size);
    EXPECT_EQ(b->Height(), row.size);
    EXPECT_EQ(PixelOf(b.get(), row.size / 2, row.size / 2), Argb(row.from));
  }
  auto icon = decoder->Decode(ico, 16);
  // The icon covers columns and rows 4 to 19, so (10,10) is in it and column 21 is past it.
  rt->DrawIconEx(4, 4, icon.get(), 16, 16, DI_NORMAL);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), Argb(kRedColor));
  EXPECT_TRUE(Clean(rt.get(), 21, 10));
}

}  // namespace
}  // namespace SOUI
