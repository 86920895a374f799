// kit_snapshot --resources DIR --layout TYPE:name [--scale N] OUT.png
// Draws one layout of a resource folder (its uires.idx) headless and writes the image, so a
// layout can be looked at without a display.
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "platform/win/window.h"
#include "tools/common/printable.h"

namespace {

// Turns a resource folder and a layout name into an image: the arguments are checked first, then
// the renderer, application and resource provider are set up, and last a host window is created,
// shown and captured. Exit code 2 means a bad command line; 1 means that loading, creating or
// writing failed. Each failure prints its reason to stderr.
int Usage() {
  std::fprintf(stderr, "usage: kit_snapshot --resources DIR --layout TYPE:name [--scale N] OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, layout, out;
  int scale = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that comes last, with no value after it, fails this test and ends in Usage().
    if ((arg == "--resources" || arg == "--layout" || arg == "--scale") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--resources") {
        folder = value;
      } else if (arg == "--layout") {
        layout = value;
      } else {
        auto n = SOUI::ParseInt(SOUI::U16(value));
        // Text that does not parse is refused like a number out of range: 100 and 300 pass, 99 and
        // 301 do not.
        if (!n || *n < 100 || *n > 300) {
          std::fprintf(stderr, "kit_snapshot: --scale takes a percent from 100 to 300\n");
          return 2;
        }
        scale = *n;
      }
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (folder.empty() || layout.empty() || out.empty() || layout.find(':') == std::string::npos) return Usage();

  SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);  // as the program does before any kit object
  // Locals are destroyed in reverse order, so the host goes first, then the provider and the
  // application, and the renderer and com outlive them. Keep this order of declarations.
  SOUI::SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  SOUI::SApplication app(render.get(), nullptr, u"KitSnapshotHost");
  auto provider = SOUI::CAutoRefPtr<SOUI::SResProviderFiles>::Adopt(new SOUI::SResProviderFiles());
  if (!provider->Init(folder)) {
    std::fprintf(stderr, "kit_snapshot: no readable uires.idx in %s\n", sarnovel::tools::Printable(folder).c_str());
    return 1;
  }
  app.AddResProvider(provider.get());
  SOUI::SHostWnd host(SOUI::U16(layout));
  // Set before Create(), so the scale is already in place when the window is built.
  host.SetScale(scale);
  if (!host.Create()) {
    std::fprintf(stderr, "kit_snapshot: layout %s could not be created\n", sarnovel::tools::Printable(layout).c_str());
    return 1;
  }
  // SW_SHOWNA shows the window without activating it.
  sarnovel::platform::ShowWindow(host.GetHwnd(), sarnovel::platform::SW_SHOWNA);
  if (!kit::test::WritePng(kit::test::Snapshot(host), out)) {
    std::fprintf(stderr, "kit_snapshot: cannot write %s\n", sarnovel::tools::Printable(out).c_str());
    return 1;
  }
  return 0;
}
