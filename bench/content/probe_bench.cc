// A junk scan of the tree make_junk_tree.py writes, from the scan button to the Report page,
// with the UI probe off and on in alternating rounds of one run: the probe is written at every
// progress step shown (goal: on within 1.1 times off). Prints each round and the best of each.
// usage: bench_content_probe DATA_DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "kit/window/swindow.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/win/window.h"

const KitResourceBundle* content_host_fixture();
const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
using sarnovel::content::SarnovelContentHost;
using sarnovel::content::UiPageEvent;
using sarnovel::content::UiPageState;
using Clock = std::chrono::steady_clock;

int Fail(const char* step) {
  std::fprintf(stderr, "failed: %s\n", step);
  return 1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class AttrWindow : public SOUI::SWindow {
  SOUI_CLASS_NAME_EX(AttrWindow, SOUI::SWindow, u"attrwindow", SOUI::Window)
};

class BenchWindow : public SOUI::SHostWnd {
 public:
  explicit BenchWindow(SarnovelContentHost* host) : SOUI::SHostWnd(u"LAYOUT:host_main"), host_(host) {}

 protected:
  bool ProcessWindowMessage(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam,
                            pw::LRESULT& result) override {
    if (msg == sarnovel::content::WM_CONTENT_UI_TASKS) {
      host_->DrainUiTasks();
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  SarnovelContentHost* host_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // The data folder stands for the program folder (its rules beside it, in package/) and the
  // home, as the overrides of both act only with the probe on and this run switches it.
  std::error_code error;
  std::filesystem::create_directories(data + "/package", error);
  std::filesystem::copy_file(data + "/rules.xml", data + "/package/junkfileconfig.xml",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return Fail("rules");
  // The probe goes beside the data, not into the build folder.
  pw::FolderInputs inputs;
  inputs.program_folder = data;
  inputs.home = data + "/home";
  inputs.tmpdir = data;
  const pw::testing::ScopedFolders folders(inputs);

  SOUI::SComMgr com;
  auto render = com.CreateRender_Skia();
  SOUI::SApplication app(render.get(), nullptr, u"ContentProbeBench");
  app.TplRegisterFactory<AttrWindow>();
  auto fixture = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  fixture->Init(content_host_fixture());
  app.AddResProvider(fixture.get());
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  program->Init(brevalo_ui_bundle());
  app.AddResProvider(program.get(), nullptr);

  auto made = std::make_unique<sarnovel::content::SarnovelContentHostImpl>(sarnovel::SystemEnvironment());
  auto& impl = *made;
  auto host = std::make_unique<SarnovelContentHost>(std::move(made));
  BenchWindow window(host.get());
  if (!window.Create(nullptr, 0, 0, 1000, 620)) return Fail("window");
  pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
  if (!host->Attach(&window, window.GetRoot())) return Fail("attach");
  if (!host->EnableModulePages()) return Fail("module pages");
  if (!host->EnableSessions()) return Fail("sessions");

  double best[2] = {1e300, 1e300};
  uint64_t probes[2] = {0, 0};
  for (int r = 0; r < rounds; ++r) {
    for (int on = 0; on < 2; ++on) {
      if (on) {
        ::setenv("SARNOVEL_UI_PROBE", "1", 1);
      } else {
        ::unsetenv("SARNOVEL_UI_PROBE");
      }
      const uint64_t before = impl.probe_flow().sequence();
      const UiPageEvent event =
          impl.page_state().CurrentState() == UiPageState::Start ? UiPageEvent::StartScan : UiPageEvent::Rescan;
      const auto start = Clock::now();
      if (!impl.StartScan(event, "bench")) return Fail("scan start");
      if (!kit::test::RunUntil([&] { return impl.page_state().CurrentState() == UiPageState::Report; }, 600000)) {
        return Fail("report");
      }
      const double ms = Ms(Clock::now() - start);
      probes[on] = impl.probe_flow().sequence() - before;
      std::printf("  round %d, probe %s: %.1f ms, %llu probe documents\n", r, on ? "on " : "off", ms,
                  static_cast<unsigned long long>(probes[on]));
      best[on] = std::min(best[on], ms);
    }
  }
  std::printf("report rows (groups + items): %llu\n", static_cast<unsigned long long>(impl.report_pages().row_count()));
  std::printf("scan to Report, probe off: %.1f ms; probe on: %.1f ms; ratio %.3f\n", best[0], best[1],
              best[1] / best[0]);
  host.reset();
  return 0;
}
