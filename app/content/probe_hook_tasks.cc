// What the "SARNOVEL_" hooks make the host do by itself: the page and scan chosen after the
// sessions are enabled, the automatic clean of a fresh report, the automatic cancel of a
// running scan, and the harmless threat a virus scan reports.
#include <string>
#include <string_view>

#include "app/content/probe_flow.h"
#include "app/content/report_binder.h"
#include "app/online/analytics_tracker.h"
#include "app/virus/native_virus_session.h"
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
    if (target_.page_state().CurrentState() == UiPageState::Start) post_([this, page] { AutoScanTask(page); });
    return false;
  }
  if (hooks_.HasAutoPage() && target_.page_state().CurrentState() == UiPageState::Start) {
    post_([this, page = hooks_.AutoPage()] { AutoPageTask(page); });
  }
  return false;
}

void ProbeFlow::AutoPageTask(UiPage page) {
  const UiPageStateMachine& state = target_.page_state();
  if (!target_.AcceptsWork() || page == state.current) return;
  if (!IsValidPage(page) || !IsSettledState(state.CurrentState())) return;
  UiPageStateMachine next = state;
  next.current = page;
  if (target_.CommitPageState(next)) {
    if (analytics::Tracker* tracker = target_.tracker()) tracker->TrackFeaturePageView(int(page), "auto_page");
  }
}

void ProbeFlow::AutoScanTask(UiPage page) {
  if (!target_.AcceptsWork()) return;
  if (page != target_.page_state().current) {
    UiPageStateMachine next = target_.page_state();
    next.current = page;
    if (!IsValidPage(page) || !IsSettledState(target_.page_state().CurrentState()) || !target_.CommitPageState(next)) {
      target_.SetStatusText(u"自动扫描页切换失败。");
      return;
    }
    if (analytics::Tracker* tracker = target_.tracker()) tracker->TrackFeaturePageView(int(page), "auto_scan");
  }
  if (target_.page_state().CurrentState() == UiPageState::Start) target_.StartScan(UiPageEvent::StartScan, "auto_scan");
}

bool ProbeFlow::AutoCancelScan(uint64_t epoch) {
  if (target_.scan_cancel_pending() || !hooks_.AutoCancelScan()) return false;
  if (analytics::Tracker* tracker = target_.tracker()) tracker->TrackScanCancelClick(epoch);
  return target_.CancelScan();
}

// A report with nothing selected is cleaned whole; the duplicate report's select-all still
// leaves each group one file.
void ProbeFlow::AutoCleanReport() {
  if (!hooks_.AutoClean()) return;
  Write();
  if (ReportBinder* binder = target_.report_binder()) {
    const UiPage page = target_.page_state().current;
    if (binder->SelectedRowIds(page).empty()) binder->SelectAll(page);
  }
  target_.StartClean(std::nullopt);
}

// The fixture is written only by this process, never through a link; anything that fails
// skips it, and the report is built without it.
void ProbeFlow::SeedThreatFixture() {
  virus::NativeVirusSession* session = target_.virus_session();
  if (!session || !session->GetThreats().empty()) return;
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
  const std::optional<uint64_t> size = env_.RegularFileSize(path);
  if (!size) return;
  virus::NativeVirusThreat threat;
  threat.path = platform::Utf8ToUtf16Lossless(path);
  threat.fileName = platform::Utf8ToUtf16Lossless(kFixtureFile);
  threat.threatName = u"Sarnovel.Smoke.Threat";
  threat.sizeBytes = *size < 1 ? kFixtureSizeFloor : *size;
  session->SeedThreats({threat});
}

}  // namespace sarnovel::content
