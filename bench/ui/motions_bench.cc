// The program's motions on one host for 10 s of fake-clock time (1,000 ticks of the 10 ms
// timeline): an 80×80 spinner (a frame every 40 ms), the 184×184 scan motion over its 64-frame
// skin (speed 10: a frame every tick) and a 128×128 result motion played again every 450 ms
// (frames every 33.3 ms for 420 ms). Beside it, plain cairo draws the same shapes and frames at
// the same moments into an image of the host's size.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "app/ui/motions/motion_controls.h"
#include "app/ui/motions/result_motion.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "platform/win/window.h"

// The bundle supplies the skin document and the scan frames to both benchmarks, through the
// provider that Program sets up.
const KitResourceBundle* brevalo_ui_bundle();

namespace {

using namespace SOUI;

// A replay comes every 45 ticks of 10 ms, so at 0, 450, 900 ms and so on. The last of the 1,000
// ticks that replays is tick 990, which makes 23 plays in a pass.
constexpr int kTicks = 1000, kReplayTicks = 45;
constexpr int kWidth = 408, kHeight = 192;
// The three cells stand side by side with 4 pixels around and between them: 4 + 80 + 4 + 184 + 4 +
// 128 + 4 gives the width of 408, and 4 + 184 + 4 the height of 192. A changed cell size needs
// kWidth and kHeight changed with it.
constexpr RECT kSpin{4, 4, 84, 84}, kScan{88, 4, 272, 188}, kResult{276, 4, 404, 132};

// Holds what both benchmarks need to load skins and images. Members are destroyed in reverse
// order, so the application goes before the decoder and render factories it was built on.
struct Program {
  Program() {
    setenv("SARNOVEL_FORCE_SCAN_MOTION", "1", 1);
    SComMgr com;
    render = com.CreateRender_Skia();
    decoder = com.CreateImgDecoder();
    render->SetImgDecoderFactory(decoder.get());
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiBenchMotions");
    provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    // The provider has to be added before the skin document is asked for, because the document
    // comes out of its bundle.
    app->AddResProvider(provider.get(), nullptr);
    RegisterMotionControls(*app);
    SXmlDoc doc;
    // If the document does not load, the pool stays empty but is still pushed, so the pop in the
    // destructor has its match.
    if (app->LoadXmlDocment(&doc, u"values:sarnovel_skin")) pool.LoadSkins(doc.root());
    SSkinPoolMgr::Get().PushSkinPool(&pool);
  }
  // The pool manager and the application were given plain pointers to the pool and the provider,
  // so both are taken back here, while the members still exist.
  ~Program() {
    SSkinPoolMgr::Get().PopSkinPool(&pool);
    app->RemoveResProvider(provider.get());
  }
  CAutoRefPtr<IRenderFactory> render;
  CAutoRefPtr<IImgDecoderFactory> decoder;
  std::unique_ptr<SApplication> app;
  CAutoRefPtr<SResProviderPE> provider;
  SSkinPool pool;
};

// Writes a rectangle as left, top and then the size, each size marked with "@": kScan becomes
// "88,4,@184,@184".
std::string Pos(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + ",@" + std::to_string(r.right - r.left) + ",@" +
         std::to_string(r.bottom - r.top);
}

// Program is declared before the host and so outlives it: the window and its controls are gone
// before the skin pool is popped.
void BM_KitMotions(benchmark::State& state) {
  Program program;
  kit::test::FakeClockScope clock;
  SHostWnd host;
  host.GetRoot()->CreateChildren(U16("<root><scan_wait pos=\"" + Pos(kSpin) + "\"/><scan_motion pos=\"" + Pos(kScan) +
                                     "\" skin=\"skin_scan_motion\" speed=\"10\" repeat=\"-1\"/>"
                                     "<result_motion name=\"r\" mode=\"3\" pos=\"" +
                                     Pos(kResult) + "\"/></root>"));
  host.Create(nullptr, 0, 0, kWidth, kHeight);
  sarnovel::platform::ShowWindow(host.GetHwnd(), sarnovel::platform::SW_SHOW);
  // One snapshot before the loop keeps the first drawing of the window out of the measured time.
  kit::test::Snapshot(host);
  auto* result = host.FindChildByName2<SResultMotion>(u"r");
  for (auto _ : state) {
    for (int tick = 0; tick < kTicks; ++tick) {
      // The replay comes before the clock moves, so a play begins at tick * 10 ms. BM_PlainCairo
      // sets result_start to the same moment.
      if (tick % kReplayTicks == 0) result->Play(-1);
      kit::test::Advance(clock, 10);
    }
  }
  state.counters["paints"] = host.PaintCount();
}
BENCHMARK(BM_KitMotions)->Unit(benchmark::kMillisecond);

// Draws nine dots 36 degrees apart, which leaves the tenth place of the circle empty. The ring
// turns 0.78 times a second: at 40 ms it has moved about 11 degrees.
void Spinner(cairo_t* cr, double elapsed) {
  const double s = 1, cx = kSpin.left + 40, cy = kSpin.top + 40;
  const double rho = std::fmod(elapsed * 0.78, 1.0) * 2 * std::numbers::pi;
  for (int i = 0; i < 9; ++i) {
    // With sine for x and cosine for y, the added pi puts dot 0 at the top when elapsed is 0, and
    // later dots follow counter-clockwise.
    const double theta = i * std::numbers::pi / 5 + std::numbers::pi + rho;
    cairo_arc(cr, cx + 28 * s * std::sin(theta), cy + 28 * s * std::cos(theta), 6 * s, 0, 2 * std::numbers::pi);
    // Opacity falls by 0.09 a dot, from 1 for the first to 0.28 for the ninth.
    cairo_set_source_rgba(cr, 0x4C / 255.0, 0x98 / 255.0, 0xF8 / 255.0, (1 - 0.09 * i));
    cairo_fill(cr);
  }
}

void Result(cairo_t* cr, double t) {
  // A cubic ease-out: t = 0.5 gives e = 1 - 0.125 = 0.875. The clamp lets the caller pass a t
  // above 1 for the closing frame.
  const double e = 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3);
  // The shape is laid out on a 112-unit square, and s scales it to the 128-pixel cell.
  const double s = 128.0 / 112, ox = kResult.left, oy = kResult.top;
  const double r = (e * 0.18 + 0.82) * 42;
  cairo_set_source_rgba(cr, 0x55 / 255.0, 0xC2 / 255.0, 0xEE / 255.0, 24 / 255.0);
  cairo_arc(cr, ox + 56 * s, oy + 56 * s, r * s, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 0x55 / 255.0, 0xC2 / 255.0, 0xEE / 255.0, 232 / 255.0);
  const double start = -92 * std::numbers::pi / 180;
  // The factor 1.18 closes the ring early, once e passes about 0.85, and min keeps the sweep at
  // one full turn from there on.
  cairo_arc(cr, ox + 56 * s, oy + 56 * s, r * s, start, start + std::min(1.18 * e, 1.0) * 2 * std::numbers::pi);
  cairo_stroke(cr);
  // The check mark waits until e passes 0.34. It then appears whole, and u only thickens its line,
  // from 4 pixels to 5.
  const double u = std::clamp((e - 0.34) / 0.66, 0.0, 1.0);
  if (u > 0) {
    cairo_set_line_width(cr, std::max(2.0, std::round((u + 3.5) * s)));
    cairo_set_source_rgba(cr, 0x0F / 255.0, 0x7F / 255.0, 0xC4 / 255.0, 248 / 255.0);
    cairo_move_to(cr, ox + 34 * s, oy + 57 * s);
    cairo_line_to(cr, ox + 49 * s, oy + 71 * s);
    cairo_line_to(cr, ox + 79 * s, oy + 39 * s);
    cairo_stroke(cr);
  }
  for (int i = 0; i < 3; ++i) {
    // Each dot trails the one before by 0.1, and the factor 1.2 still brings the third to v = 1
    // exactly when e = 1.
    const double v = std::clamp(1.2 * e - 0.1 * i, 0.0, 1.0);
    cairo_set_source_rgba(cr, 0x55 / 255.0, 0xC2 / 255.0, 0xEE / 255.0, (1 - 0.45 * v) * 160 / 255);
    cairo_arc(cr, ox + (29.5 + 17 * i) * s, oy + (89.5 - 10 * v) * s, 2.5 * s, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
}

// Makes one cell transparent. The clip confines the paint to the cell, and the restore brings back
// the former operator; without it later drawing would erase too.
void Clear(cairo_t* cr, const RECT& r) {
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

void BM_PlainCairo(benchmark::State& state) {
  Program program;  // only to decode the same 64 frames
  CAutoRefPtr<IBitmap> strip = program.app->LoadImage2(u"IMGX:imgx_scan_motion");
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(image);
  constexpr int kEdge = 184;
  for (auto _ : state) {
    long long spin_next = 40, result_start = 0, result_next = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
      // The time after this tick's step, as the kit's controls see it once the clock has advanced.
      const long long now = (tick + 1) * 10;
      if (tick % kReplayTicks == 0) result_start = result_next = tick * 10;
      if (now >= spin_next) {
        // The next multiple of 40 ms after now: a frame at 40 sets 80, which gives 250 frames in a
        // pass.
        spin_next = (now / 40 + 1) * 40;
        Clear(cr, kSpin);
        Spinner(cr, now / 1000.0);
      }
      const int frame = (tick + 1) % 64;
      Clear(cr, kScan);
      cairo_save(cr);
      cairo_rectangle(cr, kScan.left, kScan.top, kEdge, kEdge);
      cairo_clip(cr);
      // The frames are stacked downwards in the strip, so moving the source up by frame * 184
      // brings the wanted one into the cell. Frame 2 puts the strip's top at 4 - 368 = -364, and
      // the clip hides its neighbours.
      cairo_set_source_surface(cr, strip ? strip->GetSurface() : image, kScan.left, kScan.top - frame * kEdge);
      cairo_paint(cr);
      cairo_restore(cr);
      // The limit is 440 and not 420 because frames fall on 10 ms ticks: the one due at 433 is
      // drawn at 440, with t above 1, and shows the finished shape. The frame before it, at 400,
      // is only at t = 0.95.
      if (now - result_start <= 440 && now >= result_next) {
        // Finds the next multiple of 33.333 ms in whole numbers: 40 ms after the start gives 40000
        // / 33333 + 1 = 2, so the next frame is due at 66 and drawn at 70.
        result_next = result_start + ((now - result_start) * 1000 / 33333 + 1) * 33333 / 1000;
        Clear(cr, kResult);
        Result(cr, (now - result_start) / 420.0);
      }
      // Cairo asks for a flush before the pixels of a surface are read directly.
      cairo_surface_flush(image);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(image);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace
