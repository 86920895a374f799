// Ten 64-frame animations on one host window, played for 10 s of fake-clock time (1,000 ticks
// of the 10 ms timeline, a frame every 50 ms), beside plain cairo blitting the same frames into
// an image of the host's size at the same moments.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/window.h"

namespace {

using namespace SOUI;

constexpr int kFrames = 64, kEdge = 64, kCount = 10, kTicks = 1000, kTicksPerFrame = 5;
// Ten 64 px cells with 4 px around each: 10 * 68 + 4 = 684 wide and 64 + 8 = 72 high.
constexpr int kWidth = kCount * (kEdge + 4) + 4, kHeight = kEdge + 8;

// A strip of 64 frames written as PNG into a folder the kit reads as a resource provider.
struct Strip {
  Strip() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrames * kEdge, kEdge);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < kFrames; ++i) {
      cairo_set_source_rgba(cr, (i * 4) / 255.0, 0.5, 1.0 - (i * 4) / 255.0, 0.75);
      // The radius runs from 8 to 31, under half the 64 px cell, so no circle reaches into the
      // next frame.
      cairo_arc(cr, i * kEdge + kEdge / 2.0, kEdge / 2.0, 8 + i % 24, 0, 6.2832);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, (dir + "/strip.png").c_str());
    cairo_surface_destroy(s);
    tree.Write("uires.idx", "<resource><PNG><file name=\"strip\" path=\"strip.png\"/></PNG></resource>");
  }
  sarnovel::platform::testing::TempTree tree;
  // Must follow tree, as members are set up in declaration order; both are ready before the
  // constructor body uses them.
  const std::string dir = tree.root();
};

void BM_KitAnimations(benchmark::State& state) {
  Strip strip;
  SComMgr com;
  CAutoRefPtr<IRenderFactory> render = com.CreateRender_Skia();
  CAutoRefPtr<IImgDecoderFactory> decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  SApplication app(render.get(), nullptr, u"KitBenchAnim");
  auto files = CAutoRefPtr<SResProviderFiles>::Adopt(new SResProviderFiles());
  files->Init(strip.dir);
  app.AddResProvider(files.get(), nullptr);
  SSkinPool pool;
  pugi::xml_document doc;
  doc.load_string("<skin><skinani name=\"ani\" src=\"PNG:strip\" states=\"64\"/></skin>");
  pool.LoadSkins(doc.child("skin"));
  // The manager is given a pointer to a local pool, so the pop below has to come before the pool
  // goes out of scope.
  SSkinPoolMgr::Get().PushSkinPool(&pool);
  {
    // The inner block destroys the host, then the clock, before the pool and the provider are
    // withdrawn.
    kit::test::FakeClockScope clock;
    SHostWnd host;
    std::string xml = "<root>";
    for (int i = 0; i < kCount; ++i)
      xml += "<animateimg pos=\"" + std::to_string(4 + i * (kEdge + 4)) + ",4,@64,@64\" skin=\"ani\" speed=\"50\"/>";
    host.GetRoot()->CreateChildren(U16(xml + "</root>"));
    host.Create(nullptr, 0, 0, kWidth, kHeight);
    sarnovel::platform::ShowWindow(host.GetHwnd(), sarnovel::platform::SW_SHOW);
    kit::test::Snapshot(host);
    for (auto _ : state) kit::test::Advance(clock, kTicks * 10);
    state.counters["paints"] = host.PaintCount();
  }
  SSkinPoolMgr::Get().PopSkinPool(&pool);
  app.RemoveResProvider(files.get());
}
BENCHMARK(BM_KitAnimations)->Unit(benchmark::kMillisecond);

void BM_PlainCairo(benchmark::State& state) {
  Strip strip;
  cairo_surface_t* frames = cairo_image_surface_create_from_png((strip.dir + "/strip.png").c_str());
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(image);
  for (auto _ : state) {
    for (int tick = 1; tick <= kTicks; ++tick) {
      // Only ticks 5, 10 and so on up to 1,000 draw, 200 in an iteration. Tick 5 shows frame 1,
      // and tick 320 wraps to frame 0.
      if (tick % kTicksPerFrame) continue;
      const int frame = (tick / kTicksPerFrame) % kFrames;
      for (int i = 0; i < kCount; ++i) {
        const int x = 4 + i * (kEdge + 4);
        cairo_save(cr);
        cairo_rectangle(cr, x, 4, kEdge, kEdge);
        cairo_clip(cr);
        // The frames are partly transparent, so the old one would show through if it were not
        // cleared; the clip keeps the clearing within this cell.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // Shifts the strip left so the wanted frame lands under the clip: for i = 1 and frame 2, x
        // is 72 and the strip starts at 72 - 128 = -56.
        cairo_set_source_surface(cr, frames, x - frame * kEdge, 4);
        cairo_paint(cr);
        // Drops the clip. Clips only shrink, so without this the next cell would intersect to
        // nothing.
        cairo_restore(cr);
      }
      cairo_surface_flush(image);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  cairo_surface_destroy(frames);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace
