// ui_demo tip [--theme NAME] [--title TEXT] [--line TEXT]...
//   The tip dialog from the maker's layout with these texts (default: a stop-the-scan question
//   with two lines). Prints "rect tip l t r b" and "ready" once it is on the screen; exits with
//   the dialog's result (1 OK, 2 No, 8 close).
// ui_demo toast [--line TEXT]...
//   A window that keeps the focus ("Brevalo toast demo"), and a second later the shared toast
//   over it. Prints "rect main l t r b" at once, "rect toast l t r b" and "ready" once the toast
//   shows, "hidden" when it has gone, and exits 0 three seconds later. Bad usage exits 2.
#include "tools/ui_demo/tip_demo.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/tip/dlg_tip.h"
#include "app/ui/tip/dlg_toast.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* ui_demo_maker_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void SayRect(const std::string& what, HWND hwnd) {
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  Say("rect " + what + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
      " " + std::to_string(r.bottom));
}

struct Options {
  std::string theme = "morvessa";
  std::string title;
  std::vector<std::string> lines;
};

bool Parse(int argc, char** argv, bool tip, Options* out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--line") {
      out->lines.push_back(argv[++i]);
    } else if (tip && arg == "--title") {
      out->title = argv[++i];
    } else if (tip && arg == "--theme") {
      out->theme = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

CAutoRefPtr<SResProviderPE> Provider(const KitResourceBundle* bundle) {
  auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  provider->Init(bundle);
  return provider;
}

constexpr UINT kReport = pw::WM_APP + 2;

// Says where it is once the kit has centred and shown it.
class DemoTip : public SDlgTipChina {
 public:
  using SDlgTipChina::SDlgTipChina;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_INITDIALOG) pw::PostMessageW(hwnd, kReport, 0, 0);
    if (msg != kReport) return SDlgTipChina::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    SayRect("tip", hwnd);
    Say("ready");
    result = 0;
    return true;
  }
};

// Shows the toast a second after it is up (time to give it the focus), then watches the
// toast until it has shown and gone again.
class ToastHost : public SHostWnd {
 public:
  ToastHost() : SHostWnd(u"") {}
  void Start() { pw::SetTimer(GetHwnd(), kShow, 1000, nullptr); }
  std::function<void()> show;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_TIMER && wparam == kShow) {
      pw::KillTimer(hwnd, kShow);
      show();
      pw::SetTimer(hwnd, kWatch, 20, nullptr);
      return true;
    }
    if (msg == pw::WM_TIMER && wparam == kWatch) {
      if (!pw::IsWindowVisible(SDlgToast::Instance().GetHwnd())) {
        pw::KillTimer(hwnd, kWatch);
        Say("hidden");
        pw::SetTimer(hwnd, kQuit, 3000, nullptr);  // time to look at the focus before the window goes
      }
      return true;
    }
    if (msg == pw::WM_TIMER && wparam == kQuit) {
      pw::KillTimer(hwnd, kQuit);
      pw::PostQuitMessage(0);
      return true;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  static constexpr UINT_PTR kShow = 76, kWatch = 77, kQuit = 78;
};

// The kit with the program's bundle and global resources, and the maker's bundle.
class DemoKit {
 public:
  explicit DemoKit(const std::string& theme) {
    render_ = com_.CreateRender_Skia();
    render_->SetImgDecoderFactory(com_.CreateImgDecoder().get());
    app_ = std::make_unique<SApplication>(render_.get(), nullptr, u"UiDemoHost");
    program_ = Provider(brevalo_ui_bundle());
    maker_ = Provider(ui_demo_maker_bundle());
    app_->AddResProvider(program_.get());
    app_->AddResProvider(maker_.get());
    __SetThemeNameV2(U16(theme), U16(theme));
    InstallProgramToolTipFactory();
    InstallDisplayBackend();
    resources_.LoadWithOverride(u"UIDEFGLOBAL:grobal_resource_maindlg", u"");
    skins_.Load(nullptr, u"UIDEFGLOBAL:global_skin");
    styles_.Load(nullptr, u"UIDEFGLOBAL:global_style");
  }
  ~DemoKit() {
    resources_.Clear();
    SetToolTipFactory({});
    app_.reset();
    ShutdownDisplayBackend();
  }
  SApplication& app() { return *app_; }

 private:
  SComMgr com_;
  CAutoRefPtr<IRenderFactory> render_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<SResProviderPE> program_, maker_;
  SSouiResourceFile resources_;
  SSouiResourceLoader skins_{SSouiResourceLoader::kSkin};
  SSouiResourceLoader styles_{SSouiResourceLoader::kStyle};
};

}  // namespace

int RunTipDemo(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, true, &options)) {
    std::fprintf(stderr, "usage: ui_demo tip [--theme NAME] [--title TEXT] [--line TEXT]...\n");
    return 2;
  }
  if (options.title.empty() && options.lines.empty()) {
    options.title = "Stop the scan?";
    options.lines = {"The scan has not finished yet.", "Files found so far stay in the report."};
  }
  int code = 0;
  {
    DemoKit kit(options.theme);
    DemoTip dlg(U16(options.title), u"Stop", u"Go on");
    dlg.SetThemeName(U16(options.theme));
    for (const std::string& line : options.lines) dlg.AddText(U16(line));
    code = dlg.DoModal(nullptr);
  }
  return code;
}

int RunToastDemo(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, false, &options)) {
    std::fprintf(stderr, "usage: ui_demo toast [--line TEXT]...\n");
    return 2;
  }
  if (options.lines.empty()) options.lines = {"Copied to the clipboard", "Paste it where you like."};
  {
    DemoKit kit("morvessa");
    ToastHost host;
    if (!host.Create(nullptr, 200, 150, 800, 500)) return 1;
    host.GetRoot()->SetAttribute(u"colorBkgnd", u"#DDE4EE");
    pw::SetWindowTextW(host.GetHwnd(), u"Brevalo toast demo");
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    host.UpdateNow();
    sarnovel::ParentWindowRegistry::Instance().AddWindow(host.GetHwnd());

    SayRect("main", host.GetHwnd());
    SDlgToast& toast = SDlgToast::Instance();
    if (!toast.EnsureCreated()) return 1;
    host.show = [&] {
      toast.AddText(U16(options.lines[0]), true);
      for (size_t i = 1; i < options.lines.size(); ++i) toast.AddText(U16(options.lines[i]), false);
      toast.SetIconSkin(u"");
      toast.Show();
      SayRect("toast", toast.GetHwnd());
      Say("ready");
    };
    host.Start();
    kit.app().Run(host.GetHwnd());
    sarnovel::ParentWindowRegistry::Instance().RemoveWindow(host.GetHwnd());
    // The shared toast would outlive the kit it was made with.
    SDlgToast::ResetInstance();
  }
  return 0;
}
