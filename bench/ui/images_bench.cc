// The image control's decode and circle cut of a 2000 by 2000 PNG to 512 by 512, beside a plain
// gdk-pixbuf and cairo program doing the same; and the time the UI thread waits when an image
// control is destroyed during a stalled transfer. The PNG is made here, the same every run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/kit_helpers/image_helpers.h"
#include "app/online/testing/loopback_server.h"
#include "app/ui/images/async_bitmap.h"
#include "app/ui/images/image_wnd_ex.h"
#include "app/ui/images/register_images.h"
#include "kit/app/application.h"
#include "platform/testing/temp_tree.h"

// images_plain.cc: the same work with gdk-pixbuf and cairo alone; returns a pixel of the result.
uint32_t PlainDecodeAndCircle(const std::string& png, int target);

namespace {

using namespace SOUI;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;

constexpr int kSide = 2000, kTarget = 512;

const std::string& LargePng() {
  static const std::string png = [] {
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        pixels[y * kSide + x] = 0xFF000000u | ((x * 255 / kSide) << 16) | ((y * 255 / kSide) << 8) | ((x ^ y) & 0xFF);
    auto image = sarnovel::BitmapFromPixels(pixels.data(), kSide, kSide, sarnovel::PixelFormat32bppARGB);
    sarnovel::platform::testing::TempTree tree;
    sarnovel::SaveImageToFile(image.get(), tree.Path16("large.png"), 100);
    return sarnovel::platform::testing::TempTree::Read(tree.Path("large.png"));
  }();
  return png;
}

struct App {
  App() {
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiImagesBench");
    RegisterImageControls(*app);
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
};

void BM_ControlDecodeAndCircle(benchmark::State& state) {
  App app;
  const std::string& png = LargePng();
  CASyncBitmap holder;
  holder.SetTarget(false, {0, 0, kTarget, kTarget});
  for (auto _ : state) {
    if (!holder.LoadFromMemory(png.data(), png.size())) state.SkipWithError("no image");
    benchmark::DoNotOptimize(holder.GetBitmap());
  }
}
BENCHMARK(BM_ControlDecodeAndCircle)->Unit(benchmark::kMillisecond);

void BM_PlainDecodeAndCircle(benchmark::State& state) {
  const std::string& png = LargePng();
  for (auto _ : state) benchmark::DoNotOptimize(PlainDecodeAndCircle(png, kTarget));
}
BENCHMARK(BM_PlainDecodeAndCircle)->Unit(benchmark::kMillisecond);

// Only the destruction is timed: the control's worker is in a transfer the server never ends.
void BM_DestroyDuringStalledTransfer(benchmark::State& state) {
  App app;
  LoopbackServer server;
  Reply stall;
  stall.body = "never sent";
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/stall.png", stall);
  const std::string url8 = server.Url("/stall.png");
  const std::u16string url(url8.begin(), url8.end());
  for (auto _ : state) {
    const size_t before = server.Requests().size();
    auto* img = new SImageWndEx();
    img->SetAttribute(u"url", url);
    while (server.Requests().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    delete img;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_DestroyDuringStalledTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
