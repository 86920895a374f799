// What the "SARNOVEL_" hooks make the host do by itself: the page and scan chosen after the
// sessions are enabled, the automatic clean of a fresh report, the automatic cancel of a
// running scan, and the harmless threat a virus scan reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/content/content_host_impl.h"
#include "app/content/test_hooks.h"
#include "app/online/analytics_tracker.h"
#include "platform/fs/unique_fd.h"
#include "platform/sys/user_folders.h"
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

bool WriteFixture(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  std::string_view rest = kFixtureContent;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

void SarnovelContentHostImpl::MarkAutoVirusScan() {
  if (IsTestHookEnabled("SARNOVEL_AUTO_SCAN") && GetAutoPage() == UiPage::Virus) pending_virus_scan_ = true;
}

void SarnovelContentHostImpl::PostAutoTasks() {
  if (IsTestHookEnabled("SARNOVEL_AUTO_SCAN")) {
    const UiPage page = GetAutoPage();
    if (page == UiPage::Virus) {
      pending_virus_scan_ = true;  // started once the engine reports ready
      return;
    }
    if (state_.CurrentState() == UiPageState::Start) PostUiTask([this, page] { AutoScanTask(page); });
    return;
  }
  if (ReadEnvironmentVariable("SARNOVEL_AUTO_PAGE") && state_.CurrentState() == UiPageState::Start) {
    PostUiTask([this, page = GetAutoPage()] { AutoPageTask(page); });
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
  if (scan_cancel_pending_ || !IsTestHookEnabled("SARNOVEL_AUTO_CANCEL_SCAN")) return false;
  if (tracker_) tracker_->TrackScanCancelClick(identity.epoch);
  return CancelScan();
}

void SarnovelContentHostImpl::AutoCleanReport(UiPage page) {
  if (!IsTestHookEnabled("SARNOVEL_AUTO_CLEAN")) return;
  WriteUiProbe();
  if (report_binder_) {
    const bool nothing_selected = page == UiPage::Junk ? report_binder_->CheckedTotals(page).count == 0
                                                       : report_binder_->SelectedRowIds(page).empty();
    if (nothing_selected) report_binder_->CheckAll(page);
  }
  StartClean();
}

// The fixture is written only by this process, never through a link; anything that fails
// skips it, and the report is built without it.
void SarnovelContentHostImpl::SeedThreatFixture() {
  if (!virus_session_ || !virus_session_->GetThreats().empty()) return;
  std::string folder;
  if (const std::optional<std::string> root = ReadEnvironmentVariable("SARNOVEL_SCAN_ROOT")) {
    folder = *root;
  } else {
    const std::string temp = platform::UserTempFolder();
    if (temp.empty()) return;
    folder = temp + "/" + kFixtureFolder;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string path = folder + "/" + kFixtureFile;
  WriteFixture(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  virus::NativeVirusThreat threat;
  threat.path = platform::Utf8ToUtf16Lossless(path);
  threat.fileName = platform::Utf8ToUtf16Lossless(kFixtureFile);
  threat.threatName = u"Sarnovel.Smoke.Threat";
  threat.sizeBytes = info.st_size < 1 ? kFixtureSizeFloor : uint64_t(info.st_size);
  virus_session_->SeedThreats({threat});
}

}  // namespace sarnovel::content
