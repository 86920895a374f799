// Load and first paint of a 200-paragraph local page by the web engine, beside the same
// paragraphs drawn directly with the kit's render target at the same width. The page is made
// here, in a temporary file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <string>

#include "bench/web/loop_host.h"
#include "kit/render/render_types.h"
#include "kit/web/web_view.h"
#include "kit/web/wke_text.h"

namespace {

// Both benchmarks take these counts and sizes, so a change here alters the page and the direct
// drawing together.
constexpr int kParagraphs = 200;
constexpr int kWidth = 800, kHeight = 600;

// The one source of the text for both sides. The number in it makes each paragraph a different
// string.
std::string Paragraph(int i) {
  return "Paragraph " + std::to_string(i) +
         ": the cleaner found temporary files, caches and logs that can go; each of them is listed with "
         "its size so that nothing is removed without a look first.";
}

std::string MakePage() {
  // The process id in the name keeps two runs at the same time from writing over each other's
  // page.
  std::string path = "/tmp/bench_ui_web_" + std::to_string(::getpid()) + ".html";
  std::ofstream out(path);
  out << "<html><body><h1>Scan report</h1>";
  for (int i = 0; i < kParagraphs; ++i) out << "<p>" << Paragraph(i) << "</p>";
  out << "</body></html>";
  // The stream is closed as the function returns, so the page is complete on disk before anyone
  // loads it.
  return path;
}

using bench_web::LoopHost;

void BM_EngineLoadAndFirstPaint(benchmark::State& state) {
  const std::string page = MakePage();
  LoopHost host;
  // The engine is shared by the process and keeps a plain pointer to this local host, so the
  // pointer is cleared again before the function ends.
  kit_web::Engine::Get().host = &host;
  kit_web::Engine::Get().local_root = "/tmp";  // where MakePage writes
  bool finished = false;
  for (auto _ : state) {
    // A new view for every pass, so its making and its destruction are part of the measured time.
    kit_web::WebView view;
    view.Resize(kWidth, kHeight);
    // The callback is a plain function with a pointer beside it, so the flag travels as that
    // pointer. Only a successful load sets it; any other result leaves it false, and the check
    // after the wait reports that.
    view.on_finish = {[](wkeWebView, void* p, const wkeString, wkeLoadingResult r, const wkeString) {
                        *static_cast<bool*>(p) = r == WKE_LOADING_SUCCEEDED;
                      },
                      &finished};
    finished = false;
    view.LoadUrl("file://" + page);
    host.RunUntil([&] { return finished; });
    if (!finished) state.SkipWithError("the page did not load");
    // The image is asked for inside the loop, so any painting this calls for is timed.
    benchmark::DoNotOptimize(view.Image()->pixels);
  }
  kit_web::Engine::Get().host = nullptr;
  std::remove(page.c_str());
}
BENCHMARK(BM_EngineLoadAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_KitDirectLayoutAndPaint(benchmark::State& state) {
  SOUI::IRenderFactory* factory = kit_web::Engine::Get().Factory();
  std::vector<std::u16string> texts;
  // The conversion to UTF-16 is done once, outside the loop, so only fonts, measuring and drawing
  // are timed.
  for (int i = 0; i < kParagraphs; ++i) texts.push_back(kit_web::ToUtf16(kit_web::FromUtf8(Paragraph(i))));
  for (auto _ : state) {
    SOUI::FontDesc body, heading;
    body.face = heading.face = u"Arial";
    body.size = 16;
    heading.size = 32;
    heading.weight = 700;
    auto body_font = factory->CreateFont(body);
    auto heading_font = factory->CreateFont(heading);
    auto rt = factory->CreateRenderTarget(kWidth, kHeight);
    rt->ClearRect(SOUI::RECT{0, 0, kWidth, kHeight}, 0);
    rt->SelectFont(heading_font.get());
    SOUI::RECT r{8, 8, kWidth - 8, 56};
    rt->DrawText(u"Scan report", &r, SOUI::DT_SINGLELINE);
    rt->SelectFont(body_font.get());
    int y = 56;
    for (const auto& text : texts) {
      // Each paragraph measured, then drawn wrapped: the work a layout of its own does.
      const SOUI::SIZE size = rt->MeasureText(text);
      // Estimates the lines from the width of the unwrapped text: 1,000 pixels over the 784
      // available gives 1 + 1 = 2 lines, so a box 40 high, and the next paragraph starts 48
      // further down.
      const int lines = size.cx / (kWidth - 16) + 1;
      SOUI::RECT p{8, y, kWidth - 8, y + lines * 20};
      // Paragraphs that start below the 600-pixel view are still measured and placed, but not
      // drawn.
      if (p.top < kHeight) rt->DrawText(text, &p, SOUI::DT_WORDBREAK);
      y = p.bottom + 8;
    }
    benchmark::DoNotOptimize(rt->GetCurrentBitmap()->GetPixelBits());
  }
}
BENCHMARK(BM_KitDirectLayoutAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
