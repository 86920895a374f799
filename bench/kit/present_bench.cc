// Presenting a host's full 1000x620 repaint through the X11 backend (shared memory when the
// server offers it, else XPutImage), each followed by a round trip so the server has taken the
// pixels; compare with bench_x11_putimage, the bare XPutImage of the same image. Needs $DISPLAY.
#include <benchmark/benchmark.h>

#include <memory>

#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/window.h"

#include <X11/Xlib.h>

namespace {

using namespace SOUI;
namespace pw = sarnovel::platform;

// One connection per mode for the whole run, as a program has.
SX11Backend* Backend(bool shared_memory) {
  static std::unique_ptr<SX11Backend> backends[2];
  auto& b = backends[shared_memory ? 1 : 0];
  if (!b) b = SX11Backend::Open(nullptr, shared_memory);
  return b.get();
}

void Present(benchmark::State& state, bool shared_memory) {
  SX11Backend* backend = Backend(shared_memory);
  if (!backend) {
    state.SkipWithError("no display");
    return;
  }
  SetHostBackend(backend);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  {
    SApplication app(render.get(), nullptr, u"KitPresentBench");
    SHostWnd host;
    host.Create(nullptr, 0, 0, 1000, 620);
    // A translucent host, as the main window is: the image goes out unchanged.
    pw::SetWindowLongPtrW(host.GetHwnd(), pw::GWL_EXSTYLE,
                          pw::GetWindowLongPtrW(host.GetHwnd(), pw::GWL_EXSTYLE) | pw::WS_EX_LAYERED);
    host.GetRoot()->SetAttribute(u"colorBkgnd", u"#3070FF");
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    host.UpdateNow();
    auto* dpy = static_cast<Display*>(backend->XDisplay());
    backend->Drain();
    XSync(dpy, False);
    const std::vector<RECT> full{RECT{0, 0, 1000, 620}};
    for (auto _ : state) {
      backend->Present(host.GetHwnd(), host.GetImage(), full, 0xFF);
      XSync(dpy, False);
    }
    pw::DestroyWindow(host.GetHwnd());
  }
  SetHostBackend(nullptr);
}

void BM_KitPresent(benchmark::State& state) { Present(state, true); }
void BM_KitPresentPutImage(benchmark::State& state) { Present(state, false); }
BENCHMARK(BM_KitPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitPresentPutImage)->Unit(benchmark::kMillisecond);

}  // namespace
