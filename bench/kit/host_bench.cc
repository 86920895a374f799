// A 200-widget tree (100 coloured boxes, 100 texts) laid out and painted by a host window,
// beside cairo and pango drawing the same boxes and texts at places computed beforehand; and a
// repaint after one widget's Invalidate beside the full paint.
#include <benchmark/benchmark.h>

#include "kit/render/render_impl.h"

#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/render/font_alias.h"
#include "platform/win/window.h"

namespace {

using namespace SOUI;

// Generates a 10 by 10 grid of boxes, each with one text child, and times a host window laying it
// out and painting it. The fixture builds the window and does a first update, so the timed loops
// start from a tree already laid out. The cairo benchmark uses the same fixture only to read
// rectangles and labels, then draws without the window.
std::u16string TreeXml() {
  std::string xml = "<root>";
  for (int i = 0; i < 100; ++i) {
    const int x = (i % 10) * 100, y = (i / 10) * 62;
    xml += "<window pos=\"" + std::to_string(x) + "," + std::to_string(y) + ",@96,@58\" colorBkgnd=\"#E8EEF4\">";
    xml += "<text pos=\"4,|0,-4,@20\" offset=\"0,-0.5\" text=\"Item " + std::to_string(i) +
           " 垃圾\" font=\"size:14\" colorText=\"#333333\"/></window>";
  }
  return U16(xml + "</root>");
}

struct Fixture {
  Fixture() {
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"KitBenchHost");
    host = std::make_unique<SHostWnd>();
    host->Create(nullptr, 0, 0, 1000, 620);
    host->GetRoot()->CreateChildren(TreeXml());
    host->UpdateNow();
  }
  // Both requests come before UpdateNow, which carries them out: the relayout request puts layout
  // into the measured time, and the rectangle covers the whole 1000×620 host.
  void FullPaint() {
    host->GetRoot()->RequestRelayout();
    host->OnInvalidate({0, 0, 1000, 620});
    host->UpdateNow();
  }
  // Members are destroyed in reverse order, so the host goes first, then the application, then the
  // render factory whose raw pointer the application was given.
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  std::unique_ptr<SHostWnd> host;
};

void BM_KitLayoutAndPaint(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.FullPaint();
}
BENCHMARK(BM_KitLayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_KitRepaintOne(benchmark::State& state) {
  Fixture f;
  // Child 55 is the box in column 5, row 5, at (500, 310) and 96×58 in size. The pointer is
  // borrowed from the tree, which the fixture keeps alive.
  SWindow* one = f.host->GetRoot()->GetChildren()[55];
  for (auto _ : state) {
    one->Invalidate();
    f.host->UpdateNow();
  }
}
BENCHMARK(BM_KitRepaintOne)->Unit(benchmark::kMillisecond);

void BM_PlainCairo(benchmark::State& state) {
  // The places the kit computed, taken once.
  Fixture f;
  struct Item {
    RECT box, text;
    std::string label;
  };
  std::vector<Item> items;
  for (SWindow* box : f.host->GetRoot()->GetChildren()) {
    // Relies on TreeXml giving every box exactly one child, its text.
    SWindow* t = box->GetChildren()[0];
    items.push_back({box->GetWindowRect(), t->GetWindowRect(), U8(t->GetWindowText())});
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 620);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, FontAliases::Get().Resolve(u"微软雅黑").c_str());
  pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  for (auto _ : state) {
    cairo_save(cr);
    // CLEAR ignores the source and zeroes the surface. The surrounding save and restore bring the
    // normal operator back; otherwise the fills below would erase too.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    for (const Item& it : items) {
      cairo_rectangle(cr, it.box.left, it.box.top, it.box.right - it.box.left, it.box.bottom - it.box.top);
      cairo_set_source_rgb(cr, 0xE8 / 255.0, 0xEE / 255.0, 0xF4 / 255.0);
      cairo_fill(cr);
      // Pango takes the length in bytes: "Item 0 垃圾" is 9 characters but 13 bytes of UTF-8.
      pango_layout_set_text(layout, it.label.data(), static_cast<int>(it.label.size()));
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      // A clip can only shrink by intersection, so without this save and its restore the next
      // item's box would be cut to this item's text area.
      cairo_save(cr);
      cairo_rectangle(cr, it.text.left, it.text.top, it.text.right - it.text.left, it.text.bottom - it.text.top);
      cairo_clip(cr);
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      // With a text area 20 high and a logical height of 17, integer division puts the text 3 / 2
      // = 1 pixel down.
      cairo_move_to(cr, it.text.left, it.text.top + (it.text.bottom - it.text.top - logical.height) / 2);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace
