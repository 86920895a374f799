// What the "SARNOVEL_" hooks make the host do by itself: the page and scan chosen after the
// sessions are enabled, the automatic clean of a fresh report, the automatic cancel of a
// running scan, and the harmless threat a virus scan reports.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/probe_flow.h"
#include "app/content/report_binder.h"
#include "app/online/analytics_tracker.h"
#include "app/virus/native_virus_threat.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

constexpr char kFixtureFolder[] = "sarnovel-virus-smoke";
constexpr char kFixtureFile[] = "sarnovel-smoke-threat.bin";
constexpr std::string_view kFixtureContent = "sarnovel-virus-smoke-threat-fixture\n";
constexpr uint64_t kFixtureSizeFloor = 36;

}  // namespace

bool ProbeFlow::AutoVirusScanWanted() const { return hooks_.AutoScan() && hooks_.AutoPage() == UiPage::Virus; }

bool ProbeFlow::PostAutoTasks() {
  if (hooks_.AutoScan()) {
    const UiPage page = hooks_.AutoPage();
    if (page == UiPage::Virus) return true;
    if (pages_.state().CurrentState() == UiPageState::Start) services_.PostUiTask([this, page] { AutoScanTask(page); });
    return false;
  }
  if (hooks_.HasAutoPage() && pages_.state().CurrentState() == UiPageState::Start) {
    services_.PostUiTask([this, page = hooks_.AutoPage()] { AutoPageTask(page); });
  }
  return false;
}

void ProbeFlow::AutoPageTask(UiPage page) {
  const UiPageStateMachine& state = pages_.state();
  if (services_.shutting_down() || !sessions_.ready() || page == state.current) return;
  if (!IsValidPage(page) || !IsSettledState(state.CurrentState())) return;
  UiPageStateMachine next = state;
  next.current = page;
  if (pages_.CommitPageState(next)) {
    if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackFeaturePageView(int(page), "auto_page");
  }
}

void ProbeFlow::AutoScanTask(UiPage page) {
  if (services_.shutting_down() || !sessions_.ready()) return;
  if (page != pages_.state().current) {
    UiPageStateMachine next = pages_.state();
    next.current = page;
    if (!IsValidPage(page) || !IsSettledState(pages_.state().CurrentState()) || !pages_.CommitPageState(next)) {
      services_.SetStatusText(u"自动扫描页切换失败。");
      return;
    }
    if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackFeaturePageView(int(page), "auto_scan");
  }
  if (pages_.state().CurrentState() == UiPageState::Start) scan_->StartScan(UiPageEvent::StartScan, "auto_scan");
}

bool ProbeFlow::AutoCancelScan(uint64_t epoch) {
  if (scan_->cancel_pending() || !hooks_.AutoCancelScan()) return false;
  if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackScanCancelClick(epoch);
  return scan_->CancelScan();
}

// A report with nothing selected is cleaned whole; the duplicate report's select-all still
// leaves each group one file.
void ProbeFlow::AutoCleanReport() {
  if (!hooks_.AutoClean()) return;
  Write();
  if (ReportBinder* binder = reports_.binder()) {
    const UiPage page = pages_.state().current;
    if (binder->SelectedRowIds(page).empty()) binder->SelectAll(page);
  }
  clean_.StartClean(std::nullopt);
}

// The fixture is written only by this process, never through a link; anything that fails
// skips it, and the report is built without it. It is seeded as the file just written, as a
// threat is the file the worker read: the only file its removal deletes.
void ProbeFlow::SeedThreatFixture() {
  const std::optional<std::vector<virus::NativeVirusThreat>> threats = sessions_.ReadThreats();
  if (!threats || !threats->empty()) return;
  std::string folder;
  if (const std::optional<std::u16string> root = hooks_.ScanRoot()) {
    folder = platform::Utf16ToUtf8Lossless(*root);
  } else {
    const std::string temp = env_.TempFolder();
    if (temp.empty()) return;
    folder = temp + "/" + kFixtureFolder;
  }
  env_.MakeFolders(folder);  // a failure shows as a missing file below
  const std::string path = folder + "/" + kFixtureFile;
  env_.WriteFile(path, kFixtureContent);
  struct stat written {};
  if (::lstat(path.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) return;
  virus::NativeVirusThreat threat;
  threat.path = platform::Utf8ToUtf16Lossless(path);
  threat.fileName = platform::Utf8ToUtf16Lossless(kFixtureFile);
  threat.threatName = u"Sarnovel.Smoke.Threat";
  threat.file = virus::ThreatFileOf(written);
  threat.sizeBytes = threat.file.sizeBytes < 1 ? kFixtureSizeFloor : threat.file.sizeBytes;
  sessions_.SeedThreats({threat});
}

}  // namespace sarnovel::content
