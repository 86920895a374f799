// The scan of a file module: the start with its guards, the engine request, progress at most
// every 100 ms, cancellation, and the report built on its own thread and applied on the UI
// thread. A result whose identity (page, epoch) is no longer current changes no page.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/test_hooks.h"
#include "app/online/analytics_tracker.h"
#include "app/sessions/junk_report.h"
#include "kit/window/swindow.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kScanFailed = u"扫描失败，未生成报告。";
constexpr std::u16string_view kNothingFound = u"未发现可清理项。";

// The report a new one replaced, handed from the UI thread back to the report builder.
class ReplacedReport {
 public:
  void Give(std::unique_ptr<report::ReportTreeModel> tree) {
    {
      std::lock_guard lock(mu_);
      tree_ = std::move(tree);
      given_ = true;
    }
    cv_.notify_one();
  }

  // Waits for Give, or until `stop` says so, and frees what was given on this thread.
  void Take(const std::function<bool()>& stop) {
    std::unique_ptr<report::ReportTreeModel> tree;
    std::unique_lock lock(mu_);
    while (!given_ && !stop()) cv_.wait_for(lock, std::chrono::milliseconds(50));
    tree = std::move(tree_);
    lock.unlock();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool given_ = false;
  std::unique_ptr<report::ReportTreeModel> tree_;
};

// Failures worth a retry: the engine failed, lost its place in the rows, or was busy.
bool RetryableResult(uint32_t result) {
  return result == SN_FAILURE || result == SN_INDEX_OUT_OF_RANGE || result == SN_BUSY;
}

bool IsFilePage(UiPage page) { return page == UiPage::Junk || page == UiPage::Large || page == UiPage::Duplicate; }

void SetTextIfChanged(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

}  // namespace

std::u16string GetUserHomeDirectory(const TestHooks& hooks) {
  if (auto home = hooks.UserHome()) return *home;
  return platform::Utf8ToUtf16Lossless(hooks.environment().HomeFolder());
}

std::u16string GetSystemRootDirectory(const TestHooks& hooks) {
  if (auto root = hooks.SystemRoot()) return *root;
  return u"/";
}

std::u16string GetProgramDirectory(const Environment& env) {
  return platform::Utf8ToUtf16Lossless(env.ProgramFolder());
}

sessions::NativeScanRequest BuildNativeScanRequest(const TestHooks& hooks, UiPage module,
                                                   const std::vector<std::u16string>& folders,
                                                   std::u16string* current_folder) {
  sessions::NativeScanRequest request;
  request.mode = uint32_t(module);
  // The dot folders of whichever home is in use stay protected, a test's home included.
  request.protect = true;
  request.user_home = GetUserHomeDirectory(hooks);
  request.system_root = GetSystemRootDirectory(hooks);
  if (auto root = hooks.ScanRoot()) {
    request.roots = {*root};
  } else {
    request.roots = folders;
  }
  if (current_folder) *current_folder = request.roots.empty() ? std::u16string() : request.roots.front();
  if (auto rules = hooks.JunkRulesPath()) {
    request.rules_path = *rules;
  } else {
    const std::u16string program = GetProgramDirectory(hooks.environment());
    request.rules_path = program.empty() ? u"package/junkfileconfig.xml" : program + u"/package/junkfileconfig.xml";
  }
  return request;
}

bool SarnovelContentHostImpl::StartScan(UiPageEvent event, std::string_view entry_point) {
  if (!sessions_ready_ || !session_set_ || !lifecycle_) {
    SetStatusText(u"会话未就绪，无法开始扫描。");
    return false;
  }
  if (sessions::AnySessionBusy(*session_set_) ||
      (virus_session_ && (virus_session_->IsScanning() || virus_session_->IsCleaning()))) {
    SetStatusText(u"当前操作仍在结束，请稍候再试。");
    return false;
  }
  if (report_building_.load()) {
    SetStatusText(u"正在准备上一次扫描结果，请稍候再试。");
    return false;
  }
  if (report_builder_.joinable()) report_builder_.join();
  if (!lifecycle_->ready) {
    SetStatusText(u"产品生命周期未就绪，无法扫描。");
    return false;
  }
  const UiPage page = state_.current;
  if (page == UiPage::Virus && !VirusScanAllowed()) return false;
  const std::optional<std::u16string> scan_root = hooks_.ScanRoot();
  if (page != UiPage::Junk && !scan_root && ScanFolderList(page).empty()) {
    SetStatusText(u"请至少添加一个要扫描的文件夹。");
    return false;
  }
  const std::vector<std::u16string> folders =
      page == UiPage::Junk || scan_root ? std::vector<std::u16string>{} : ScannableFolders(page);
  // Every listed folder was refused, and the notice said why.
  if (page != UiPage::Junk && !scan_root && folders.empty()) return false;
  current_scan_folder_ = scan_root ? *scan_root : folders.empty() ? std::u16string() : folders.front();
  UiPageStateMachine next = state_;
  if (!next.Apply(event)) {
    SetStatusText(u"当前状态无法开始扫描。");
    return false;
  }
  const UiPageStateMachine previous = state_;
  probe_.ScanStarted();
  if (!CommitPageState(next)) return false;
  if (shutting_down_.load() || !sessions_ready_ || !session_set_) return false;

  throttle_.Reset();
  scan_cancel_pending_ = false;
  const NativeUiOperationIdentity identity{page, epoch_.fetch_add(1) + 1};
  bool started = false;
  if (page == UiPage::Virus) {
    started = StartVirusScan(identity, folders);
  } else if (sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, uint32_t(page))) {
    try {
      started = scan->StartProductScan(
          BuildNativeScanRequest(hooks_, page, folders, &current_scan_folder_),
          [this, identity](const sessions::NativeScanUpdate& update) { OnNativeScanUpdate(identity, update); });
    } catch (const std::system_error&) {
      started = false;  // the session undid the start
    }
  }
  if (!started) {
    epoch_.fetch_add(1);
    CommitPageState(previous);
    SetStatusText(u"原生扫描会话未能启动。");
    return false;
  }
  if (tracker_) {
    tracker_->TrackScanStart(identity.epoch, int(page), entry_point.empty() ? "unknown" : std::string(entry_point));
  }
  if (IsFilePage(page)) ShowScanProgress(sessions::NativeScanUpdate{});
  return true;
}

void SarnovelContentHostImpl::OnNativeScanUpdate(const NativeUiOperationIdentity& identity,
                                                 const sessions::NativeScanUpdate& update) {
  const bool current =
      !shutting_down_.load() && IsCurrent(identity) && state_.states[size_t(identity.module)] == UiPageState::Scanning;
  if (tracker_) {
    tracker_->UpdateScanCounters(identity.epoch, update.files_visited, update.report_rows, update.report_bytes, 0);
    if (update.state == SN_STATE_CANCELLED) tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
    if (update.state == SN_STATE_FAILED) {
      tracker_->TrackScanFail(identity.epoch, StatusCodeText(update.result), "scan_worker",
                              RetryableResult(update.result));
    }
    if (update.state == SN_STATE_COMPLETED && !current) {
      tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
    }
  }
  if (!current) return;
  switch (update.state) {
    case SN_STATE_RUNNING:
      if (scan_cancel_pending_ || probe_.AutoCancelScan(identity.epoch) || throttle_.Throttled()) return;
      ShowScanProgress(update);
      SetStatusText(FormatTranslated(u"扫描中：%d 个文件", {NumberText(update.files_visited)}));
      WriteUiProbe();
      return;
    case SN_STATE_COMPLETED:
      if (!scan_cancel_pending_) {
        ShowScanProgress(update);
        FinishNativeScan(identity, update.report_rows != 0);
        return;
      }
      if (tracker_) tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
      OnScanCancelled(identity);
      return;
    case SN_STATE_CANCELLED:
      OnScanCancelled(identity);
      return;
    case SN_STATE_FAILED:
      scan_cancel_pending_ = false;
      ApplyPageEvent(UiPageEvent::Cancel);
      SetStatusText(kScanFailed);
      return;
    default:
      return;
  }
}

void SarnovelContentHostImpl::ShowScanProgress(const sessions::NativeScanUpdate& update) {
  const UiPage page = state_.current;
  const std::u16string size = FormatByteSize(update.report_bytes);
  scan_files_visited_ = update.files_visited;
  if (page == UiPage::Virus) {
    SetTextIfChanged(scan_widgets_[0], FormatTranslated(u"已发现 %d 项", {NumberText(update.report_rows)}));
  } else {
    SetTextIfChanged(scan_widgets_[0],
                     FormatTranslated(page == UiPage::Duplicate ? u"已发现 %s" : u"已找到 %s", {size}));
  }
  if (page == UiPage::Duplicate && update.phase == 1) {
    // The files read for keys and hashes so far: the walk's count stands still meanwhile, and
    // nothing is found before the hashes agree.
    std::u16string phase = Translate(u"计算中...");
    if (update.hashed_files != 0) phase += u" " + NumberText(update.hashed_files);
    SetTextIfChanged(scan_widgets_[2], phase);
  } else {
    SetTextIfChanged(scan_widgets_[2], FormatTranslated(u"已扫描 %d 个文件", {NumberText(update.files_visited)}));
  }
  if (!update.current_path.empty()) last_scan_path_ = update.current_path;
  if (!update.current_group.empty()) last_scan_group_ = update.current_group;
  SetTextIfChanged(scan_widgets_[3], last_scan_path_.empty() ? current_scan_folder_ : last_scan_path_);
  SetTextIfChanged(scan_widgets_[4], sessions::JunkCategoryDisplayName(last_scan_group_));
}

bool SarnovelContentHostImpl::CancelScan() {
  if (state_.CurrentState() != UiPageState::Scanning || scan_cancel_pending_) return false;
  scan_cancel_pending_ = true;
  const UiPage page = state_.current;
  if (page == UiPage::Virus) {
    if (virus_session_) virus_session_->CancelScan();
  } else if (session_set_) {
    if (sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, uint32_t(page))) scan->Cancel();
  }
  SetStatusText(u"正在停止扫描…");
  WriteUiProbe();
  return true;
}

bool SarnovelContentHostImpl::OnScanCancelled(const NativeUiOperationIdentity& identity) {
  if (shutting_down_.load() || !IsCurrent(identity) || state_.CurrentState() != UiPageState::Scanning) return false;
  scan_cancel_pending_ = false;
  epoch_.fetch_add(1);
  if (!ApplyPageEvent(UiPageEvent::Cancel)) return false;
  SetStatusText(u"扫描已取消。");
  WriteUiProbe();
  return true;
}

void SarnovelContentHostImpl::FinishNativeScan(const NativeUiOperationIdentity& identity, bool has_rows) {
  if (shutting_down_.load() || !IsCurrent(identity) || state_.CurrentState() != UiPageState::Scanning) return;
  const bool threat_fixture = identity.module == UiPage::Virus && hooks_.VirusThreatFixture();
  if (!has_rows && !threat_fixture) return EndWithNothingFound(identity);
  if (report_building_.exchange(true)) {
    if (tracker_) tracker_->TrackScanFail(identity.epoch, "report_builder_busy", "report_build", true);
    return;
  }
  if (report_builder_.joinable()) report_builder_.join();
  if (threat_fixture) probe_.SeedThreatFixture();
  if (!ApplyPageEvent(UiPageEvent::ScanFinished)) {
    report_building_ = false;
    if (tracker_) tracker_->TrackScanFail(identity.epoch, "report_transition_failed", "report_build", false);
    return;
  }
  if (shutting_down_.load() || !IsCurrent(identity)) {
    report_building_ = false;
    return;
  }
  auto result = std::make_shared<BuildResult>();
  result->module = identity.module;
  sessions::NativeScanSession* scan = session_set_ && IsFilePage(identity.module)
                                          ? sessions::GetScanSession(*session_set_, uint32_t(identity.module))
                                          : nullptr;
  try {
    report_builder_ = std::thread([this, identity, scan, result] { BuildNativeReport(identity, scan, result); });
  } catch (const std::system_error&) {
    // No builder: the flag must not stay set, or no later scan could start.
    report_building_ = false;
    if (tracker_) tracker_->TrackScanFail(identity.epoch, "report_build_exception", "report_build", true);
    ClearModuleReport(identity.module);
    ApplyPageEvent(UiPageEvent::Cancel);
    SetStatusText(kScanFailed);
    WriteUiProbe();
  }
}

void SarnovelContentHostImpl::BuildNativeReport(const NativeUiOperationIdentity& identity,
                                                sessions::NativeScanSession* scan,
                                                const std::shared_ptr<BuildResult>& result) {
  if (shutting_down_.load()) return;
  // Freed only once the result is handed over: the page need not wait for it.
  std::vector<sessions::ReportRecord> spent;
  try {
    if (identity.module == UiPage::Virus) {
      if (!virus_session_) throw std::runtime_error("no virus session");
      BuildVirusReport(virus_session_->GetThreats(), *result);
    } else {
      if (!scan) throw std::runtime_error("no scan session");
      std::vector<sessions::NativeReportRow> rows = scan->ReadReportRows();
      if (shutting_down_.load()) return;
      BuildModuleReport(std::move(rows), *result, &spent);
    }
  } catch (...) {
    result->build_exception = true;
  }
  // The report the new one replaces comes back here to be freed, rather than on the UI thread
  // between the result and the page's first paint.
  auto replaced = std::make_shared<ReplacedReport>();
  const bool started = PostAndWait(
      [this, identity, result, replaced] {
        ApplyBuildResult(identity, *result);
        replaced->Give(std::move(result->replaced_junk_tree));
      },
      TaskPoster(), Waker(), [this] { return !shutting_down_.load(); }, 10);
  spent = {};
  // A task that started runs to its end on the UI thread.
  if (started) replaced->Take([this] { return shutting_down_.load(); });
}

void SarnovelContentHostImpl::ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result) {
  report_building_ = false;
  const UiPageState state = state_.CurrentState();
  if (shutting_down_.load() || !IsCurrent(identity) ||
      (state != UiPageState::GenerateReport && state != UiPageState::Scanning)) {
    return;
  }
  const auto fail = [&](const char* code, const char* stage) {
    if (tracker_) tracker_->TrackScanFail(identity.epoch, code, stage, true);
    ClearModuleReport(identity.module);
    ApplyPageEvent(UiPageEvent::Cancel);
    SetStatusText(kScanFailed);
    WriteUiProbe();
  };
  if (result.build_exception) return fail("report_build_exception", "report_build");
  if (!result.has_results) return EndWithNothingFound(identity);
  try {
    if (!report_binder_) throw std::runtime_error("no report views");
    report_row_count_ = result.row_count;
    report_binder_->ReplaceReport(result);
    BindReportHandlers();
  } catch (...) {
    return fail("report_adapter_exception", "result_view");
  }
  const bool accepted = ApplyPageEvent(UiPageEvent::ReportReady);
  if (shutting_down_.load() || !IsCurrent(identity)) return;
  if (!accepted) {
    report_row_count_ = 0;
    if (tracker_) tracker_->TrackScanFail(identity.epoch, "result_transition_failed", "result_view", false);
  } else if (tracker_) {
    tracker_->TrackScanComplete(identity.epoch, 0);
  }
  SetStatusText(u"扫描完成。");
  if (accepted) probe_.AutoCleanReport();
  WriteUiProbe();
}

void SarnovelContentHostImpl::EndWithNothingFound(const NativeUiOperationIdentity& identity) {
  ClearModuleReport(identity.module);
  const bool accepted = ApplyPageEvent(UiPageEvent::NothingFound);
  if (tracker_) {
    if (accepted) {
      tracker_->TrackScanComplete(identity.epoch, 1);
    } else {
      tracker_->TrackScanFail(identity.epoch, "result_transition_failed", "result_view", false);
    }
  }
  SetStatusText(kNothingFound);
  WriteUiProbe();
}

void SarnovelContentHostImpl::ClearModuleReport(UiPage page) {
  if (report_binder_) report_binder_->ClearReport(page);
  if (page == state_.current) report_row_count_ = 0;
}

}  // namespace sarnovel::content
