// The junk flow on a 200,000-file tree (make_junk_tree.py): from the scan's final snapshot to
// the Report page's first paint, beside reading and building the same report alone on one
// thread (ReadReportRows, BuildJunkReportGroups, ReportTreeModel); then, after a partial clean,
// the report rebuilt and painted beside the same peer (goal: each ratio at most 1.3).
//
// One real scan fills the session and is shown once. Each later round hands the host the final
// snapshot again, as the scan session does, and the two sides run in alternating order, so load
// that comes and goes falls on both. The window's messages are waited for as the program's
// loop waits, never polled.
//
// Every run, of either side, starts from the same state: what the run before left to be freed
// off its path (the flow's records and replaced report on the builder's thread, the peer's
// result after its clock stopped) is freed, and the heap's free memory is handed back to the
// system, so every run pays for each page it touches whichever side ran before. Without that, a
// run found the memory the run before had freed, or waited for it to be freed, depending on the
// order, on the thread (the builder's own heap keeps no block as large as the rows) and on how
// the heap happened to lie: single rounds varied several times over, with 0 to 28,000 page
// faults for the same work. Each side's timed part is what stands between its start and its
// result: the peer's result is freed after its clock stops, as the flow frees its records and
// the replaced report off the UI thread.
//
// Prints every round (wall clock, process CPU time, minor page faults), then the median and the
// best of each side with their spread (slowest / fastest round) and the ratios of medians and
// of bests.
// usage: bench_content_flows DATA_DIR [ROUNDS]
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "app/content/report_build.h"
#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "kit/res/res_provider.h"
#include "kit/window/swindow.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"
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

// Notes the moment the drain that handled the real scan's final snapshot moved the page on.
class BenchWindow : public SOUI::SHostWnd {
 public:
  BenchWindow(SarnovelContentHost* host, const sarnovel::content::SarnovelContentHostImpl* impl)
      : SOUI::SHostWnd(u"LAYOUT:host_main"), host_(host), impl_(impl) {}
  Clock::time_point generate_seen{};

 protected:
  bool ProcessWindowMessage(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam,
                            pw::LRESULT& result) override {
    if (msg == sarnovel::content::WM_CONTENT_UI_TASKS) {
      const UiPageState before = impl_->page_state().CurrentState();
      host_->DrainUiTasks();
      if (before == UiPageState::Scanning && impl_->page_state().CurrentState() != UiPageState::Scanning) {
        generate_seen = Clock::now();
      }
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  SarnovelContentHost* host_;
  const sarnovel::content::SarnovelContentHostImpl* impl_;
};

// The program's loop until `done`: every message dispatched, blocking in between. A thread
// timer wakes the wait now and then so a deadline can end a stuck run.
bool RunMessagesUntil(const std::function<bool()>& done, int deadline_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
  const pw::UINT_PTR watchdog = pw::SetTimer(nullptr, 0, 500, nullptr);
  bool reached = done();
  while (!reached && Clock::now() < end) {
    pw::MSG msg;
    if (!pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
      pw::WaitMessage();
      continue;
    }
    pw::TranslateMessage(&msg);
    pw::DispatchMessageW(&msg);
    reached = done();
  }
  pw::KillTimer(nullptr, watchdog);
  return reached;
}

// Read and built alone; the records and the report are freed once the clock has stopped.
double PeerBuild(sarnovel::sessions::NativeScanSession& scan) {
  sarnovel::content::BuildResult built;
  built.module = UiPage::Junk;
  std::vector<sarnovel::sessions::ReportRecord> spent;
  const auto start = Clock::now();
  sarnovel::content::BuildModuleReport(scan.ReadReportRows(), built, &spent);
  return Ms(Clock::now() - start);
}

struct Spread {
  double median = 0;
  double best = 0;
  double worst = 0;
};

Spread SpreadOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms.front(), ms.back()};
}

// CPU time of the whole process: the work a side does on all its threads, which load from
// other processes inflates far less than the wall clock.
double ProcessCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Sample {
  double wall = 0;
  double cpu = 0;
  double faults = 0;
};

// `settle` first, outside the clock: the same starting state for every run of either side.
Sample Measure(const std::function<void()>& settle, const std::function<double()>& run) {
  settle();
  const long faults = MinorFaults();
  const double cpu = ProcessCpuMs();
  const double wall = run();
  return {wall, ProcessCpuMs() - cpu, double(MinorFaults() - faults)};
}

// Runs `side` and `peer` in `rounds` rounds, the order flipped every round, each run after
// `settle`, and prints both by the wall clock (the goal), by CPU time and by page faults. Two
// rounds first are not counted.
bool Compare(const char* what, int rounds, const std::function<void()>& settle, const std::function<double()>& side,
             const std::function<double()>& peer) {
  constexpr int kWarmUp = 2;
  for (int r = 0; r < kWarmUp; ++r) {
    const Sample s = Measure(settle, side);
    if (s.wall < 0) return false;
    std::printf("  warm-up %d: %s %.1f ms, read + build alone %.1f ms\n", r, what, s.wall, Measure(settle, peer).wall);
  }
  std::vector<double> walls[2], cpus[2], faults[2];
  for (int r = 0; r < rounds; ++r) {
    Sample s, p;
    if (r % 2 == 0) {
      s = Measure(settle, side);
      p = Measure(settle, peer);
    } else {
      p = Measure(settle, peer);
      s = Measure(settle, side);
    }
    if (s.wall < 0) return false;
    walls[0].push_back(s.wall);
    walls[1].push_back(p.wall);
    cpus[0].push_back(s.cpu);
    cpus[1].push_back(p.cpu);
    faults[0].push_back(s.faults);
    faults[1].push_back(p.faults);
    std::printf(
        "  round %d: %s %.1f ms (CPU %.1f ms, %.0f faults), read + build alone %.1f ms (CPU %.1f ms, %.0f faults)\n", r,
        what, s.wall, s.cpu, s.faults, p.wall, p.cpu, p.faults);
  }
  const Spread a = SpreadOf(walls[0]), b = SpreadOf(walls[1]);
  const Spread ac = SpreadOf(cpus[0]), bc = SpreadOf(cpus[1]);
  const Spread af = SpreadOf(faults[0]), bf = SpreadOf(faults[1]);
  std::printf("%s: median %.1f ms (%.1f-%.1f); read + build alone: median %.1f ms (%.1f-%.1f)\n", what, a.median,
              a.best, a.worst, b.median, b.best, b.worst);
  std::printf("%s: CPU median %.1f ms (%.1f-%.1f); read + build alone: CPU median %.1f ms (%.1f-%.1f)\n", what,
              ac.median, ac.best, ac.worst, bc.median, bc.best, bc.worst);
  std::printf("%s: page faults median %.0f (%.0f-%.0f); read + build alone: median %.0f (%.0f-%.0f)\n", what, af.median,
              af.best, af.worst, bf.median, bf.best, bf.worst);
  std::printf("%s: ratio of medians %.2f, of bests %.2f (goal: at most 1.3); of CPU medians %.2f\n", what,
              a.median / b.median, a.best / b.best, ac.median / bc.median);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program sets it before any thread starts (app/shell/program/main.cc): the
  // report builder's thread allocates from the main heap, as the peer on this thread does.
  mallopt(M_ARENA_MAX, 1);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // The data folder stands for the program folder (its rules beside it, in package/) and the
  // home: the overrides of both act only in a probed run.
  std::error_code error;
  std::filesystem::create_directories(data + "/package", error);
  std::filesystem::copy_file(data + "/rules.xml", data + "/package/junkfileconfig.xml",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return Fail("rules");
  pw::FolderInputs inputs;
  inputs.program_folder = data;
  inputs.home = data + "/home";
  inputs.tmpdir = data;
  const pw::testing::ScopedFolders folders(inputs);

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

  auto made = std::make_unique<sarnovel::content::SarnovelContentHostImpl>(sarnovel::SystemEnvironment());
  auto& impl = *made;
  auto host = std::make_unique<SarnovelContentHost>(std::move(made));
  BenchWindow window(host.get(), &impl);
  if (!window.Create(nullptr, 0, 0, 1000, 620)) return Fail("window");
  pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
  if (!host->Attach(&window, window.GetRoot())) return Fail("attach");
  if (!host->EnableModulePages()) return Fail("module pages");
  if (!host->EnableSessions()) return Fail("sessions");
  auto* scan = sarnovel::sessions::GetScanSession(*impl.session_set(), 0);
  const auto on_report = [&] { return impl.page_state().CurrentState() == UiPageState::Report; };

  // The real scan.
  if (!impl.StartScan(sarnovel::content::UiPageEvent::StartScan, "bench")) return Fail("scan start");
  if (!RunMessagesUntil(on_report, 600000)) {
    std::fprintf(stderr, "no report: %s\n", std::string(impl.status_text().begin(), impl.status_text().end()).c_str());
    return 1;
  }
  const auto reported = Clock::now();
  window.UpdateNow();  // the Report page's first paint
  std::printf("a real scan: final snapshot -> Report %.1f ms, first paint %.1f ms\n",
              Ms(reported - window.generate_seen), Ms(Clock::now() - reported));
  const uint64_t rows = impl.report_pages().row_count();
  std::printf("report rows (groups + items): %llu\n", static_cast<unsigned long long>(rows));

  // The final snapshot again, as the scan session hands it over, on a page back in Scanning.
  const auto flow = [&]() -> double {
    sarnovel::content::UiPageStateMachine scanning = impl.page_state();
    scanning.states[0] = UiPageState::Scanning;
    if (!impl.CommitPageState(scanning)) return -1;
    sarnovel::sessions::NativeScanUpdate last;
    last.state = 2;
    last.files_visited = rows;
    last.report_rows = rows;
    const auto start = Clock::now();
    impl.OnNativeScanUpdate(impl.CurrentIdentity(), last);
    if (!RunMessagesUntil(on_report, 600000)) return -1;
    window.UpdateNow();
    return Ms(Clock::now() - start);
  };
  const auto peer = [&] { return PeerBuild(*scan); };
  // The builder's thread ends once it has freed what the last report left; then the heap's free
  // memory goes back to the system.
  const auto settle = [&] {
    impl.report_builder().Join();
    ::malloc_trim(0);
  };
  if (!Compare("final snapshot -> Report painted", rounds, settle, flow, peer)) return Fail("flow round");

  // A partial clean: every tenth checked row goes; the rest stays for the rebuild.
  const auto* views = impl.report_pages().binder();
  std::vector<uint64_t> ids = views->SelectedRowIds(UiPage::Junk);
  std::vector<uint64_t> tenth;
  for (size_t i = 0; i < ids.size(); i += 10) tenth.push_back(ids[i]);
  bool cleaned = false;
  auto* clean = sarnovel::sessions::GetCleanSession(*impl.session_set(), 0);
  if (!clean->StartClean(tenth, [&](const sarnovel::sessions::NativeCleanUpdate& u) { cleaned = u.state >= 2; })) {
    return Fail("clean start");
  }
  if (!RunMessagesUntil([&] { return cleaned; }, 600000)) return Fail("clean");

  const auto rebuild = [&]() -> double {
    sarnovel::content::UiPageStateMachine cleaning = impl.page_state();
    cleaning.states[0] = UiPageState::Cleaning;
    if (!impl.CommitPageState(cleaning)) return -1;
    const auto start = Clock::now();
    sarnovel::sessions::NativeCleanUpdate done;
    done.state = 2;
    done.failed = 1;  // a partial clean: back to the rebuilt report
    impl.OnNativeCleanUpdate(impl.CurrentIdentity(), done);
    if (!on_report()) return -1;
    window.UpdateNow();
    return Ms(Clock::now() - start);
  };
  if (!Compare("rebuild after a partial clean -> Report painted", rounds, settle, rebuild, peer)) {
    return Fail("rebuild round");
  }
  host.reset();
  return 0;
}
