// The junk flow on a 200,000-file tree (make_junk_tree.py): from the scan's final snapshot to
// the Report page's first paint, beside reading and building the same report alone on one
// thread (ReadReportRows, BuildJunkReportGroups, ReportTreeModel); then, after a partial clean,
// the report rebuilt and painted beside the same peer. Prints the best of ROUNDS rounds of each
// and their ratios (goal: at most 1.3).
// usage: bench_content_flows DATA_DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/content/content_host.h"
#include "app/content/report_build.h"
#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "kit/window/swindow.h"
#include "platform/win/window.h"

const KitResourceBundle* content_host_fixture();
const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
using sarnovel::content::SarnovelContentHost;
using sarnovel::content::UiPage;
using sarnovel::content::UiPageState;
using Clock = std::chrono::steady_clock;

int Fail(const char* step) {
  std::fprintf(stderr, "failed: %s\n", step);
  return 1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The fixture's navigation rows are of this class.
class AttrWindow : public SOUI::SWindow {
  SOUI_CLASS_NAME_EX(AttrWindow, SOUI::SWindow, u"attrwindow", SOUI::Window)
};

// Notes the moment the drain that handled the final snapshot moved the page to GenerateReport.
class BenchWindow : public SOUI::SHostWnd {
 public:
  explicit BenchWindow(SarnovelContentHost* host) : SOUI::SHostWnd(u"LAYOUT:host_main"), host_(host) {}
  Clock::time_point generate_seen{};

 protected:
  bool ProcessWindowMessage(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam,
                            pw::LRESULT& result) override {
    if (msg == sarnovel::content::WM_CONTENT_UI_TASKS) {
      const UiPageState before = (*host_)->page_state().CurrentState();
      host_->DrainUiTasks();
      if (before == UiPageState::Scanning && (*host_)->page_state().CurrentState() != UiPageState::Scanning) {
        generate_seen = Clock::now();
      }
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  SarnovelContentHost* host_;
};

double PeerBuild(sarnovel::sessions::NativeScanSession& scan) {
  const auto start = Clock::now();
  sarnovel::content::BuildResult built;
  built.module = UiPage::Junk;
  sarnovel::content::BuildModuleReport(scan.ReadReportRows(), built);
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  ::setenv("SARNOVEL_USER_HOME", (data + "/home").c_str(), 1);
  ::setenv("SARNOVEL_JUNK_RULES_PATH", (data + "/rules.xml").c_str(), 1);

  SOUI::SComMgr com;
  auto render = com.CreateRender_Skia();
  SOUI::SApplication app(render.get(), nullptr, u"ContentFlowBench");
  app.TplRegisterFactory<AttrWindow>();
  auto fixture = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  fixture->Init(content_host_fixture());
  app.AddResProvider(fixture.get());
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  program->Init(brevalo_ui_bundle());
  app.AddResProvider(program.get(), nullptr);

  auto host = std::make_unique<SarnovelContentHost>();
  (*host)->SetTrackerFactory(nullptr);
  BenchWindow window(host.get());
  if (!window.Create(nullptr, 0, 0, 1000, 620)) return Fail("window");
  pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
  if (!host->Attach(&window, window.GetRoot())) return Fail("attach");
  if (!host->EnableModulePages()) return Fail("module pages");
  if (!host->EnableSessions()) return Fail("sessions");
  auto& impl = *host->get();
  auto* scan = sarnovel::sessions::GetScanSession(*impl.session_set(), 0);

  double best_flow = 1e300, best_peer = 1e300;
  uint64_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    window.generate_seen = {};
    const sarnovel::content::UiPageEvent event = impl.page_state().CurrentState() == UiPageState::Start
                                                     ? sarnovel::content::UiPageEvent::StartScan
                                                     : sarnovel::content::UiPageEvent::Rescan;
    if (!impl.StartScan(event, "bench")) return Fail("scan start");
    if (!kit::test::RunUntil([&] { return impl.page_state().CurrentState() == UiPageState::Report; }, 600000)) {
      std::fprintf(stderr, "no report: %s\n",
                   std::string(impl.status_text().begin(), impl.status_text().end()).c_str());
      return 1;
    }
    const auto reported = Clock::now();
    window.UpdateNow();  // the Report page's first paint
    const auto painted = Clock::now();
    std::printf("  round %d: snapshot -> Report %.1f ms, first paint %.1f ms\n", r, Ms(reported - window.generate_seen),
                Ms(painted - reported));
    best_flow = std::min(best_flow, Ms(painted - window.generate_seen));
    best_peer = std::min(best_peer, PeerBuild(*scan));
    rows = impl.report_row_count();
  }
  std::printf("report rows (groups + items): %llu\n", static_cast<unsigned long long>(rows));
  std::printf("final snapshot -> Report painted: %.1f ms; read + build alone: %.1f ms; ratio %.2f\n", best_flow,
              best_peer, best_flow / best_peer);

  // A partial clean: every tenth checked row goes; the rest stays for the rebuild.
  const auto* views = impl.report_binder();
  std::vector<uint64_t> ids = views->SelectedRowIds(UiPage::Junk);
  std::vector<uint64_t> tenth;
  for (size_t i = 0; i < ids.size(); i += 10) tenth.push_back(ids[i]);
  bool cleaned = false;
  auto* clean = sarnovel::sessions::GetCleanSession(*impl.session_set(), 0);
  if (!clean->StartClean(tenth, [&](const sarnovel::sessions::NativeCleanUpdate& u) { cleaned = u.state >= 2; })) {
    return Fail("clean start");
  }
  kit::test::RunUntil([&] { return cleaned; }, 600000);

  double best_rebuild = 1e300, best_rebuild_peer = 1e300;
  for (int r = 0; r < rounds; ++r) {
    sarnovel::content::UiPageStateMachine cleaning = impl.page_state();
    cleaning.states[0] = UiPageState::Cleaning;
    if (!impl.CommitPageState(cleaning)) return Fail("cleaning page");
    const auto start = Clock::now();
    sarnovel::sessions::NativeCleanUpdate done;
    done.state = 2;
    done.failed = 1;  // a partial clean: back to the rebuilt report
    impl.OnNativeCleanUpdate(impl.CurrentIdentity(), done);
    if (impl.page_state().CurrentState() != UiPageState::Report) return Fail("rebuilt report");
    window.UpdateNow();
    best_rebuild = std::min(best_rebuild, Ms(Clock::now() - start));
    best_rebuild_peer = std::min(best_rebuild_peer, PeerBuild(*scan));
  }
  std::printf("rebuild after a partial clean -> Report painted: %.1f ms; read + build alone: %.1f ms; ratio %.2f\n",
              best_rebuild, best_rebuild_peer, best_rebuild / best_rebuild_peer);
  host.reset();
  return 0;
}
