// 1,000 texts and 1,000 nine-slice frames into a 1000×620 target: through the kit's render
// target and skin, and through cairo and pango called directly with the same work (the same
// font, clip per text, vertical centring, nine source cells per frame).
#include <benchmark/benchmark.h>

#include "kit/render/render_impl.h"

#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/core/kit_string.h"
#include "kit/render/font_alias.h"

namespace {

using namespace SOUI;

// Two benchmarks share the text, cell and pixel helpers, so both draw the same strings and the
// same 6×6 image into the same rectangles. Fonts, the image and the strings are prepared before
// the timed loop. Each iteration then draws all frames first and all texts after them, so the
// texts land on top.
constexpr int kW = 1000, kH = 620, kCount = 1000;

// The index cycles through the six words and is also appended, so i = 7 gives "Large files 7" and
// no two strings are equal.
std::vector<std::u16string> Texts() {
  const std::u16string words[] = {u"垃圾清理", u"Large files", u"重复文件", u"Virus scan", u"提示", u"系统缓存 128 MB"};
  std::vector<std::u16string> out;
  for (int i = 0; i < kCount; ++i) out.push_back(words[i % 6] + u" " + U16(std::to_string(i)));
  return out;
}

// Cells of 96×28 sit on a 100×31 pitch, 10 columns by 20 rows, so i = 257 falls in column 7, row
// 5: {700, 155, 796, 183}. The last row ends at 617, inside the target. With only 200 distinct
// cells, 1,000 items cover each one five times.
RECT Cell(int i) {
  const int x = (i % 10) * 100, y = ((i / 10) % 20) * 31;
  return {x, y, x + 96, y + 28};
}

std::vector<uint32_t> FramePixels() {
  std::vector<uint32_t> px(36);
  // Multiples of 7 in a 6-wide image are its diagonal: 0, 7, 14 up to 35. Both colours are opaque,
  // so their premultiplied form is the same value and cairo can take the pixels unconverted.
  for (int i = 0; i < 36; ++i) px[i] = (i % 7 == 0) ? 0xFF336699u : 0xFFEEEEEEu;
  return px;
}

void BM_Kit(benchmark::State& state) {
  auto factory = CreateRenderFactory();
  auto rt = factory->CreateRenderTarget(kW, kH);
  auto font = factory->CreateFont(u"face:微软雅黑,size:14");
  rt->SelectFont(font.get());
  rt->SetTextColor(RGBA(0x33, 0x33, 0x33, 0xFF));
  auto bmp = factory->CreateBitmap();
  const auto px = FramePixels();
  bmp->Init(6, 6, px.data());
  const auto texts = Texts();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      rt->DrawBitmap9Patch(Cell(i), bmp.get(), nullptr, {2, 2, 2, 2}, MAKELONG_EXPAND(EM_STRETCH, kFilterNone));
    }
    for (int i = 0; i < kCount; ++i) {
      // DrawText takes a pointer to the rectangle, so each call gets a fresh copy.
      RECT r = Cell(i);
      rt->DrawText(texts[i], &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    benchmark::DoNotOptimize(rt->GetCurrentBitmap());
  }
}
BENCHMARK(BM_Kit)->Unit(benchmark::kMillisecond);

// Draws one frame as nine separate paints: each 2×2 source cell becomes its own sub-surface and is
// scaled into the matching part of the destination.
void Cell9(cairo_t* cr, cairo_surface_t* img, const RECT& d) {
  const int sx[4] = {0, 2, 4, 6}, sy[4] = {0, 2, 4, 6};
  // For cell 0 the columns break at 0, 2, 94, 96 and the rows at 0, 2, 26, 28: corners stay 2×2
  // and the middle takes the rest.
  const int dx[4] = {d.left, d.left + 2, d.right - 2, d.right}, dy[4] = {d.top, d.top + 2, d.bottom - 2, d.bottom};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      cairo_surface_t* part =
          cairo_surface_create_for_rectangle(img, sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r]);
      cairo_save(cr);
      cairo_rectangle(cr, dx[c], dy[r], dx[c + 1] - dx[c], dy[r + 1] - dy[r]);
      cairo_clip(cr);
      cairo_translate(cr, dx[c], dy[r]);
      // The centre of a 96×28 cell scales by 92/2 = 46 across and 24/2 = 12 down, corners by 1.
      // The destination must be larger than 4 pixels each way: a zero scale is not invertible and
      // puts the context into an error state.
      cairo_scale(cr, double(dx[c + 1] - dx[c]) / (sx[c + 1] - sx[c]), double(dy[r + 1] - dy[r]) / (sy[r + 1] - sy[r]));
      cairo_set_source_surface(cr, part, 0, 0);
      // Filter and extend belong to the source pattern, so they are set after the call that
      // installs a new one.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(part);
    }
}

void BM_PlainCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, FontAliases::Get().Resolve(u"微软雅黑").c_str());
  // An absolute size is in device units, so this is 14 pixels whatever the font resolution.
  pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  const auto px = FramePixels();
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6);
  // Rows are copied one at a time because the surface dictates its own stride; 24 is six pixels of
  // four bytes.
  for (int y = 0; y < 6; ++y)
    std::memcpy(cairo_image_surface_get_data(img) + y * cairo_image_surface_get_stride(img), &px[y * 6], 24);
  cairo_surface_mark_dirty(img);
  std::vector<std::string> texts;
  for (const auto& t : Texts()) texts.push_back(U8(t));
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) Cell9(cr, img, Cell(i));
    for (int i = 0; i < kCount; ++i) {
      const RECT r = Cell(i);
      pango_layout_set_text(layout, texts[i].data(), static_cast<int>(texts[i].size()));
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      cairo_save(cr);
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_clip(cr);
      cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 1);
      // Centres the logical box by whole pixels: a height of 19 in a 28-pixel cell gives (28 - 19)
      // / 2 = 4. Taking off logical.x puts the box's left edge on the cell's.
      cairo_move_to(cr, r.left - logical.x, r.top + (r.bottom - r.top - logical.height) / 2);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_surface_destroy(img);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace
