// What the "SARNOVEL_" hooks make the host do by itself: the page and scan chosen after the
// sessions are enabled, the automatic clean of a fresh report, the automatic cancel of a
// running scan, and the harmless threat a virus scan reports.
#include <string>
#include <string_view>

#include "app/content/content_host_impl.h"
#include "app/content/test_hooks.h"
#include "app/online/analytics_tracker.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

constexpr char kFixtureFolder[] = "sarnovel-virus-smoke";
constexpr char kFixtureFile[] = "sarnovel-smoke-threat.bin";
constexpr std::string_view kFixtureContent = "sarnovel-virus-smoke-threat-fixture\n";
constexpr uint64_t kFixtureSizeFloor = 36;

bool Settled(UiPageState state) {
  return state == UiPageState::Start || state == UiPageState::Report || state == UiPageState::CleanComplete ||
         state == UiPageState::FoundNothing;
}

}  // namespace

void SarnovelContentHostImpl::MarkAutoVirusScan() {
  if (hooks_.AutoScan() && hooks_.AutoPage() == UiPage::Virus) pending_virus_scan_ = true;
}

void SarnovelContentHostImpl::PostAutoTasks() {
  if (hooks_.AutoScan()) {
    const UiPage page = hooks_.AutoPage();
    if (page == UiPage::Virus) {
      pending_virus_scan_ = true;  // started once the engine reports ready
      return;
    }
    if (state_.CurrentState() == UiPageState::Start) PostUiTask([this, page] { AutoScanTask(page); });
    return;
  }
  if (hooks_.HasAutoPage() && state_.CurrentState() == UiPageState::Start) {
    PostUiTask([this, page = hooks_.AutoPage()] { AutoPageTask(page); });
  }
}

void SarnovelContentHostImpl::AutoPageTask(UiPage page) {
  if (shutting_down_.load() || !sessions_ready_ || page == state_.current) return;
  if (int(page) < 0 || int(page) >= kPageCount || !Settled(state_.CurrentState())) return;
  UiPageStateMachine next = state_;
  next.current = page;
  if (CommitPageState(next) && tracker_) tracker_->TrackFeaturePageView(int(page), "auto_page");
}

void SarnovelContentHostImpl::AutoScanTask(UiPage page) {
  if (shutting_down_.load() || !sessions_ready_) return;
  if (page != state_.current) {
    UiPageStateMachine next = state_;
    next.current = page;
    if (int(page) < 0 || int(page) >= kPageCount || !Settled(state_.CurrentState()) || !CommitPageState(next)) {
      SetStatusText(u"自动扫描页切换失败。");
      return;
    }
    if (tracker_) tracker_->TrackFeaturePageView(int(page), "auto_scan");
  }
  if (state_.CurrentState() == UiPageState::Start) StartScan(UiPageEvent::StartScan, "auto_scan");
}

bool SarnovelContentHostImpl::AutoCancelScan(const NativeUiOperationIdentity& identity) {
  if (scan_cancel_pending_ || !hooks_.AutoCancelScan()) return false;
  if (tracker_) tracker_->TrackScanCancelClick(identity.epoch);
  return CancelScan();
}

// The clean takes what is selected and nothing else: with nothing selected it is refused as a
// click on an empty selection is, so the hook never removes rows nobody chose.
void SarnovelContentHostImpl::AutoCleanReport() {
  if (!hooks_.AutoClean()) return;
  WriteUiProbe();
  StartClean();
}

// The fixture is written only by this process, never through a link; anything that fails
// skips it, and the report is built without it.
void SarnovelContentHostImpl::SeedThreatFixture() {
  if (!virus_session_ || !virus_session_->GetThreats().empty()) return;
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
  virus_session_->SeedThreats({threat});
}

}  // namespace sarnovel::content
