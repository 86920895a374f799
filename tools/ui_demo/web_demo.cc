// ui_demo web URL [--print-events] [--snapshot FILE]
// A 640×480 window holding one "wkeWebkit" control that shows URL, with the engine loaded from
// the program folder and http(s) fetched through the program's fetcher. It prints "display
// x11|headless", "rect webview L T R B" (screen), then "ready"; with --print-events also
// "notify CODE" for each on_wkenotify (code 3 with its address) and "result CODE" for each load
// result message. A file URL's folder is where the engine reads local files. --snapshot draws
// the loaded page headless into FILE (PNG) and exits 0.
// Closing the window ends it with exit code 3; bad usage exits 2.
#include "tools/ui_demo/web_demo.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/web_fetcher.h"
#include "app/ui/web/wke_engine_loader.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/x11/display_backend.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

constexpr UINT kRunTasks = pw::WM_APP + 0x57;
constexpr int kExitClosed = 3;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

pw::UiTaskQueue* g_queue = nullptr;

// A message-only window whose wake message runs the engine's UI tasks, whichever loop pumps.
LRESULT TaskWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunTasks && g_queue) {
    g_queue->RunPending();
    return 0;
  }
  return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Reports load results as they pass the loop.
class Filter : public pw::MessageFilter {
 public:
  explicit Filter(bool print) : print_(print) {}
  bool PreTranslateMessage(MSG* msg) override {
    if (msg->message == SWkeWebkit::kLoadResultMessage && print_)
      Say("result " + std::to_string(static_cast<intptr_t>(msg->wParam)));
    return false;
  }

 private:
  bool print_;
};

int Usage() {
  std::fprintf(stderr, "usage: ui_demo web URL [--print-events] [--snapshot FILE]\n");
  return 2;
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '\'')
      out += "&apos;";
    else if (c == '<')
      out += "&lt;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

int RunWebDemo(int argc, char** argv) {
  std::string url, snapshot;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--print-events") {
      print = true;
    } else if (arg == "--snapshot" && i + 1 < argc) {
      snapshot = argv[++i];
    } else if (url.empty() && arg.rfind("--", 0) != 0) {
      url = arg;
    } else {
      return Usage();
    }
  }
  if (url.empty()) return Usage();

  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  SApplication app(render.get(), nullptr, u"UiDemoHost");
  app.TplRegisterFactory<SWkeWebkit>();
  const bool headless = !snapshot.empty();
  if (!headless) InstallDisplayBackend();
  Say(std::string("display ") + (GetX11Backend() ? "x11" : "headless"));

  pw::WNDCLASSEXW wc;
  wc.lpfnWndProc = TaskWindowProc;
  wc.lpszClassName = u"UiDemoTasks";
  pw::RegisterClassExW(&wc);
  HWND tasks = pw::CreateWindowExW(0, u"UiDemoTasks", u"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, 0, nullptr);
  pw::UiTaskQueue queue(tasks, kRunTasks);
  g_queue = &queue;
  Filter filter(print);
  app.GetMsgLoop()->AddMessageFilter(&filter);
  sarnovel::ui::WebFetcher fetcher(&queue);
  sarnovel::ui::WkeEngineLoader loader(&fetcher);
  if (!sarnovel::ui::WkeEngineLoader::Api()) {
    std::fprintf(stderr, "ui_demo: the web engine did not load\n");
    return 1;
  }
  // A file page named here stands for the program's own: its folder is where local files are read.
  if (url.rfind("file:///", 0) == 0) {
    const std::string folder = url.substr(7, url.rfind('/') - 7);
    sarnovel::ui::WkeEngineLoader::Api()->brevaloWebSetLocalRoot(folder.c_str());
  }

  int code = 0;
  {
    SHostWnd host;
    if (!host.Create(nullptr, 0, 0, 640, 480)) return 1;
    pw::SetWindowTextW(host.GetHwnd(), u"Brevalo web demo");
    host.GetRoot()->CreateChildren(U16("<root><wkeWebkit name='webview' pos='0,0,-0,-0' caption_height='0' url='" +
                                       XmlEscape(url) + "'/></root>"));
    auto* view = host.GetRoot()->FindChildByName2<SWkeWebkit>(u"webview");
    if (!view) return 1;
    bool loaded = false;
    view->SubscribeEvent(EventWkeNotify::kEventId, [&](EventArgs* e) {
      auto* n = static_cast<EventWkeNotify*>(e);
      if (n->nCode == 1 || n->nCode == 2 || n->nCode == 7) loaded = true;
      if (print && n->nCode != 5)
        Say("notify " + std::to_string(n->nCode) + (n->nCode == 3 && n->url ? std::string(" ") + n->url : ""));
      return true;
    });
    if (headless) {
      kit::test::RunUntil([&] { return loaded; }, 30000);
      const bool ok = kit::test::WritePng(kit::test::Snapshot(host), snapshot);
      pw::DestroyWindow(host.GetHwnd());
      app.GetMsgLoop()->RemoveMessageFilter(&filter);
      return ok ? 0 : 1;
    }
    pw::SetWindowPos(host.GetHwnd(), nullptr, 40, 30, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    host.GetRoot()->UpdateLayout();
    RECT r = view->GetWindowRect();
    POINT lt{r.left, r.top}, rb{r.right, r.bottom};
    pw::ClientToScreen(host.GetHwnd(), &lt);
    pw::ClientToScreen(host.GetHwnd(), &rb);
    Say("rect webview " + std::to_string(lt.x) + " " + std::to_string(lt.y) + " " + std::to_string(rb.x) + " " +
        std::to_string(rb.y));
    Say("ready");
    code = app.Run(host.GetHwnd());
    if (pw::IsWindow(host.GetHwnd())) pw::DestroyWindow(host.GetHwnd());
  }
  app.GetMsgLoop()->RemoveMessageFilter(&filter);
  return code == 0 ? kExitClosed : code;
}
