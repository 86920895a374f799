// The scan of a file module: the start with its guards, the engine request, progress at most
// every 100 ms, cancellation, and the report built on its own thread and applied on the UI
// thread. A result whose identity (page, epoch) is no longer current changes no page.
#include "app/content/scan_flow.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/content/flow_texts.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_binder.h"
#include "app/content/report_build.h"
#include "app/content/report_widgets.h"
#include "app/content/scan_request.h"
#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/file_queries.h"
#include "app/online/analytics_tracker.h"
#include "app/report/report_row_binding.h"
#include "app/sessions/junk_report.h"
#include "kit/window/swindow.h"
#include "platform/fs/scan_root.h"
#include "platform/os/open_file_limit.h"
#include "platform/sys/message_box.h"
#include "platform/text/utf.h"
#include "platform/text/visible_form.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kScanFailed = u"扫描失败，未生成报告。";
constexpr std::u16string_view kNothingFound = u"未发现可清理项。";
// A folder that was no longer the one checked when the scan opened it (a link or nothing in its
// place): it contributes nothing, rather than another folder's files under its name.
constexpr std::u16string_view kFolderChanged = u"文件夹在检查后已改变（链接或已不存在），未扫描：%s";
// A file page's or the virus page's Start without a folder to scan.
constexpr std::u16string_view kAddFolderPrompt = u"请至少添加一个要扫描的文件夹。";

// Failures worth a retry: the engine failed, lost its place in the rows, or was busy.
bool RetryableResult(uint32_t result) {
  return result == SN_FAILURE || result == SN_INDEX_OUT_OF_RANGE || result == SN_BUSY;
}

bool IsFilePage(UiPage page) { return page == UiPage::Junk || page == UiPage::Large || page == UiPage::Duplicate; }

// The real path of a folder of the request (as the engine resolves its system root and home
// before comparing); the text as given when it cannot be resolved.
std::u16string RealPathOrGiven(const std::u16string& folder) {
  const std::string resolved = platform::ResolvedScanRoot(ToFileSystemPath(folder));
  return resolved.empty() ? folder : platform::Utf8ToUtf16Lossless(resolved);
}

}  // namespace

ScanFlow::ScanFlow(const ProbeHooks& hooks, HostServices& services, PageStates& pages, ReportControl& reports,
                   PageSessions& sessions, ProbeFlow& probe, ReportBuilder& builder, const HostQuestions& questions,
                   ProgressThrottle& throttle, std::function<SOUI::SWindow*()> rows_parent)
    : hooks_(hooks),
      services_(services),
      pages_(pages),
      reports_(reports),
      sessions_(sessions),
      probe_(probe),
      builder_(builder),
      questions_(questions),
      throttle_(throttle),
      folders_(hooks, std::move(rows_parent)) {}

void ScanFlow::FolderAdded() {
  if (services_.StatusMessage() == Translate(kAddFolderPrompt)) services_.SetStatusMessage({});
}

bool ScanFlow::StartScan(UiPageEvent event, std::string_view entry_point) {
  if (sessions_.Readiness() == SessionsReadiness::kNotReady) {
    services_.SetStatusText(u"会话未就绪，无法开始扫描。");
    return false;
  }
  if (sessions_.AnyBusy()) {
    services_.SetStatusText(u"当前操作仍在结束，请稍候再试。");
    return false;
  }
  if (builder_.building()) {
    services_.SetStatusText(u"正在准备上一次扫描结果，请稍候再试。");
    return false;
  }
  builder_.Join();
  if (sessions_.Readiness() != SessionsReadiness::kReady) {
    services_.SetStatusText(u"产品生命周期未就绪，无法扫描。");
    return false;
  }
  const UiPage page = pages_.state().current;
  if (page == UiPage::Virus && !virus_->ScanAllowed()) return false;
  const std::optional<std::u16string> scan_root = hooks_.ScanRoot();
  if (page != UiPage::Junk && !scan_root && folders_.Folders(page).empty()) {
    services_.SetStatusText(kAddFolderPrompt);
    return false;
  }
  std::vector<std::u16string> listed;
  const std::vector<std::u16string> folders =
      page == UiPage::Junk || scan_root ? std::vector<std::u16string>{} : ScannableFolders(page, &listed);
  // Every listed folder was refused, and the notice said why.
  if (page != UiPage::Junk && !scan_root && folders.empty()) return false;
  current_folder_ = scan_root ? *scan_root : folders.empty() ? std::u16string() : folders.front();
  UiPageStateMachine next = pages_.state();
  if (!next.Apply(event)) {
    services_.SetStatusText(u"当前状态无法开始扫描。");
    return false;
  }
  const UiPageStateMachine previous = pages_.state();
  probe_.ScanStarted();
  if (!pages_.CommitPageState(next)) return false;
  if (services_.shutting_down() || sessions_.Readiness() != SessionsReadiness::kReady) return false;

  throttle_.Reset();
  cancel_pending_ = false;
  const NativeUiOperationIdentity identity = services_.BeginOperation(page);
  descriptors_at_start_ = platform::ShortOfDescriptors();
  scan_folders_.clear();
  // Resolved now: once changed, a folder listed through a link or under one resolves no more.
  for (size_t i = 0; i < folders.size() && i < listed.size(); ++i)
    scan_folders_.push_back({RealPathOrGiven(folders[i]), listed[i]});
  const bool started = sessions_.StartScan(
      identity, folders, [this, identity](const PageScanUpdate& update) { OnScanUpdate(identity, update); });
  if (!started) {
    services_.AbandonOperation();
    pages_.CommitPageState(previous);
    services_.SetStatusText(u"原生扫描会话未能启动。");
    return false;
  }
  if (services_.tracker()) {
    services_.tracker()->TrackScanStart(identity.epoch, int(page),
                                        entry_point.empty() ? "unknown" : std::string(entry_point));
  }
  if (IsFilePage(page)) ShowScanProgress(sessions::NativeScanUpdate{});
  return true;
}

void ScanFlow::OnScanUpdate(const NativeUiOperationIdentity& identity, const PageScanUpdate& update) {
  using Step = PageScanUpdate::Step;
  const bool virus = identity.module == UiPage::Virus;
  const sessions::NativeScanUpdate& progress = update.progress;
  const bool current = !services_.shutting_down() && services_.IsCurrent(identity) &&
                       pages_.state().states[size_t(identity.module)] == UiPageState::Scanning;
  if (analytics::Tracker* const tracker = services_.tracker()) {
    tracker->UpdateScanCounters(identity.epoch, progress.files_visited, progress.report_rows, progress.report_bytes,
                                update.threats);
    if (update.step == Step::kCancelled) tracker->TrackScanCancelResult(identity.epoch, "cancelled", "");
    if (update.step == Step::kFailed) {
      if (virus) {
        tracker->TrackScanFail(identity.epoch, "virus_scan_failed", "virus_worker", true);
      } else {
        tracker->TrackScanFail(identity.epoch, StatusCodeText(update.result), "scan_worker",
                               RetryableResult(update.result));
      }
    }
    if (update.step == Step::kCompleted && !current) tracker->TrackScanCancelResult(identity.epoch, "cancelled", "");
  }
  if (!current) return;
  switch (update.step) {
    case Step::kRunning:
      if (cancel_pending_ || (!update.at_start && probe_.AutoCancelScan(identity.epoch)) || throttle_.Throttled()) {
        return;
      }
      ShowScanProgress(progress);
      services_.SetStatusText(FormatTranslated(virus ? u"病毒扫描中：%d 个文件" : u"扫描中：%d 个文件",
                                               {NumberText(progress.files_visited)}));
      // The virus page's progress writes no probe.
      if (!virus) services_.WriteUiProbe();
      return;
    case Step::kCompleted:
      if (!cancel_pending_) {
        ShowScanProgress(progress);
        FinishNativeScan(identity, update.has_rows);
        // The other folders' report stands; the one that changed is named as left alone.
        if (const std::u16string* changed = virus ? nullptr : ChangedFolder(progress.current_path))
          ShowFoldersLeftAlone(FormatTranslated(kFolderChanged, {platform::VisibleForm(*changed)}));
        return;
      }
      if (services_.tracker()) services_.tracker()->TrackScanCancelResult(identity.epoch, "cancelled", "");
      OnScanCancelled(identity);
      return;
    case Step::kCancelled:
      OnScanCancelled(identity);
      return;
    case Step::kFailed:
      cancel_pending_ = false;
      pages_.ApplyPageEvent(UiPageEvent::Cancel);
      if (!virus) {
        services_.SetStatusText(kScanFailed);
        std::u16string why;
        // A folder that changed after its check contributed nothing, failed or not.
        if (const std::u16string* changed = ChangedFolder(progress.current_path))
          why += u"\n" + FormatTranslated(kFolderChanged, {platform::VisibleForm(*changed)});
        // A walk that found no descriptor for a folder fails the scan: when few were free as it
        // started the user is told which limit to raise.
        if (const std::optional<std::u16string> limit = ShortOfDescriptorsText(descriptors_at_start_, FailedRun::kScan))
          why += u"\n" + *limit;
        if (!why.empty())
          ShowNotice(questions_, services_.GetHostWindow(), Translate(kScanFailed) + why, platform::MB_ICONWARNING);
        return;
      }
      // The virus page names the worker's error, and a reader waits for it as for any step.
      services_.SetStatusMessage(update.error.empty() ? Translate(u"病毒扫描失败。")
                                                      : Translate(u"病毒扫描失败：") + update.error);
      services_.WriteUiProbe();
      return;
    default:
      return;
  }
}

void ScanFlow::ShowScanProgress(const sessions::NativeScanUpdate& update) {
  const UiPage page = pages_.state().current;
  const std::u16string size = FormatByteSize(update.report_bytes);
  files_visited_ = update.files_visited;
  if (page == UiPage::Virus) {
    report_widgets::SetTextIfChanged(widgets_.found_size,
                                     FormatTranslated(u"已发现 %d 项", {NumberText(update.report_rows)}));
  } else {
    report_widgets::SetTextIfChanged(widgets_.found_size,
                                     FormatTranslated(page == UiPage::Duplicate ? u"已发现 %s" : u"已找到 %s", {size}));
  }
  if (page == UiPage::Duplicate && update.phase == 1) {
    report_widgets::SetTextIfChanged(widgets_.phase, Translate(u"计算中..."));
  } else {
    report_widgets::SetTextIfChanged(widgets_.phase,
                                     FormatTranslated(u"已扫描 %d 个文件", {NumberText(update.files_visited)}));
  }
  if (!update.current_path.empty()) last_path_ = update.current_path;
  if (!update.current_group.empty()) last_group_ = update.current_group;
  report_widgets::SetTextIfChanged(widgets_.current_file,
                                   platform::VisibleForm(last_path_.empty() ? current_folder_ : last_path_));
  // The category as the report tree names it, in the user's language.
  report_widgets::SetTextIfChanged(widgets_.directory,
                                   report::TranslateReportText(sessions::JunkCategoryDisplayName(last_group_)));
}

bool ScanFlow::CancelScan() {
  if (pages_.state().CurrentState() != UiPageState::Scanning || cancel_pending_) return false;
  cancel_pending_ = true;
  sessions_.CancelScan(pages_.state().current);
  services_.SetStatusText(u"正在停止扫描…");
  services_.WriteUiProbe();
  return true;
}

bool ScanFlow::OnScanCancelled(const NativeUiOperationIdentity& identity) {
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      pages_.state().CurrentState() != UiPageState::Scanning)
    return false;
  cancel_pending_ = false;
  services_.AbandonOperation();
  if (!pages_.ApplyPageEvent(UiPageEvent::Cancel)) return false;
  services_.SetStatusText(u"扫描已取消。");
  services_.WriteUiProbe();
  return true;
}

void ScanFlow::FinishNativeScan(const NativeUiOperationIdentity& identity, bool has_rows) {
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      pages_.state().CurrentState() != UiPageState::Scanning)
    return;
  const bool threat_fixture = identity.module == UiPage::Virus && hooks_.VirusThreatFixture();
  if (!has_rows && !threat_fixture) return EndWithNothingFound(identity);
  // Taken before any page change; let go on every exit below unless the run takes it.
  ReportBuilder::Claim claim = builder_.TryClaim();
  if (!claim) {
    if (services_.tracker())
      services_.tracker()->TrackScanFail(identity.epoch, "report_builder_busy", "report_build", true);
    return;
  }
  builder_.Join();
  if (threat_fixture) probe_.SeedThreatFixture();
  if (!pages_.ApplyPageEvent(UiPageEvent::ScanFinished)) {
    claim = {};
    if (services_.tracker())
      services_.tracker()->TrackScanFail(identity.epoch, "report_transition_failed", "report_build", false);
    return;
  }
  if (services_.shutting_down() || !services_.IsCurrent(identity)) return;
  auto result = std::make_shared<BuildResult>();
  result->module = identity.module;
  if (!builder_.Run(std::move(claim), [this, identity, result](ReportBuilder::Claim run) {
        BuildNativeReport(identity, result, std::move(run));
      })) {
    FailReport(identity, "report_build_exception", "report_build");
  }
}

void ScanFlow::BuildNativeReport(const NativeUiOperationIdentity& identity, const std::shared_ptr<BuildResult>& result,
                                 ReportBuilder::Claim claim) {
  if (services_.shutting_down()) return;
  // Freed only once the result is handed over: the page need not wait for it.
  std::vector<sessions::ReportRecord> spent;
  try {
    const PageReportBuild built =
        BuildPageReport(sessions_, identity.module, *result, &spent, [this] { return services_.shutting_down(); });
    if (built == PageReportBuild::kStopped) return;
    result->build_exception = built == PageReportBuild::kNoSession;
  } catch (...) {
    result->build_exception = true;
  }
  ReportBuilder::Reply<std::unique_ptr<report::ReportTreeModel>>(
      std::move(claim),
      [this, identity, result](ReportBuilder::Claim held) {
        ApplyBuildResult(identity, *result, std::move(held));
        return std::move(result->replaced_junk_tree);
      },
      services_.TaskPoster(), services_.Waker(), [this] { return services_.shutting_down(); }, std::move(spent));
}

void ScanFlow::ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result,
                                ReportBuilder::Claim claim) {
  claim = {};  // the builder is free before the page moves
  const UiPageState state = pages_.state().CurrentState();
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      (state != UiPageState::GenerateReport && state != UiPageState::Scanning)) {
    return;
  }
  if (result.build_exception) return FailReport(identity, "report_build_exception", "report_build");
  if (!result.has_results) return EndWithNothingFound(identity);
  try {
    ReportBinder* binder = reports_.binder();
    if (!binder) throw std::runtime_error("no report views");
    reports_.SetRowCount(result.row_count);
    binder->ReplaceReport(result);
    reports_.BindReportHandlers();
  } catch (...) {
    return FailReport(identity, "report_adapter_exception", "result_view");
  }
  const bool accepted = pages_.ApplyPageEvent(UiPageEvent::ReportReady);
  if (services_.shutting_down() || !services_.IsCurrent(identity)) return;
  if (!accepted) {
    reports_.SetRowCount(0);
    if (services_.tracker())
      services_.tracker()->TrackScanFail(identity.epoch, "result_transition_failed", "result_view", false);
  } else if (services_.tracker()) {
    services_.tracker()->TrackScanComplete(identity.epoch, 0);
  }
  services_.SetStatusText(u"扫描完成。");
  if (accepted) probe_.AutoCleanReport();
  services_.WriteUiProbe();
}

std::vector<std::u16string> ScanFlow::ScannableFolders(UiPage page, std::vector<std::u16string>* listed) {
  // What the scan would pass over in silence is left out of it and named in one notice; each
  // stays listed. A folder that no longer exists; one on a pseudo file system (proc, sys), whose
  // files are the kernel's, named as that alone; and, when a file page's scan protects, one the
  // engine's protection covers, asked with the real paths its walk compares (a link is judged by
  // what it leads to; the virus worker's walk protects nothing). A root that only holds protected
  // folders (the home, "/") is scanned. One that cannot be read or is no folder is the walk's: it
  // finds nothing there and the scan reports the rest.
  const sessions::NativeScanRequest request = BuildNativeScanRequest(hooks_, page, {});
  const bool protects =
      IsFilePage(page) && request.protect && !request.system_root.empty() && !request.user_home.empty();
  const std::u16string system_root = protects ? RealPathOrGiven(request.system_root) : std::u16string();
  const std::u16string home = protects ? RealPathOrGiven(request.user_home) : std::u16string();
  std::vector<std::u16string> usable;
  std::u16string refused;
  for (const std::u16string& folder : folders_.Folders(page)) {
    const platform::ScanRootCheck check = platform::CheckScanRoot(ToFileSystemPath(folder));
    const char16_t* reason = nullptr;
    const char* fault = nullptr;
    if (check.fault == platform::ScanRootFault::kNotReached && (check.error == ENOENT || check.error == ENOTDIR)) {
      reason = u"文件夹不存在，不扫描：%s";
      fault = "missing";
    } else if (check.fault == platform::ScanRootFault::kPseudoFileSystem) {
      reason = u"系统虚拟文件夹，不扫描：%s";
      fault = "pseudo_file_system";
    } else if (protects && check.fault == platform::ScanRootFault::kNone &&
               sn_is_in_whitelist(platform::Utf8ToUtf16Lossless(check.resolved).c_str(), system_root.c_str(),
                                  home.c_str()) != 0) {
      reason = u"受保护的文件夹，不扫描：%s";
      fault = "protected";
    }
    if (reason == nullptr) {
      // The folder the kernel resolves it to ("link/.." leaves the link's target), as listed only
      // when the walk is to judge it.
      usable.push_back(check.fault == platform::ScanRootFault::kNone ? platform::Utf8ToUtf16Lossless(check.resolved)
                                                                     : folder);
      if (listed != nullptr) listed->push_back(folder);
      continue;
    }
    LogDiagnosticEvent(1, "scan.folder_refused", std::string("fault=") + fault);
    if (!refused.empty()) refused += u'\n';
    refused += FormatTranslated(reason, {platform::VisibleForm(folder)});
  }
  if (!refused.empty()) ShowFoldersLeftAlone(refused);
  return usable;
}

void ScanFlow::ShowFoldersLeftAlone(const std::u16string& lines) {
  if (questions_.show_refused_folders_notice) {
    questions_.show_refused_folders_notice(lines);
  } else {
    const std::u16string text = Translate(u"以下文件夹无法扫描，本次已跳过：") + u"\n" + lines;
    platform::MessageBoxW(services_.GetHostWindow(), text.c_str(), Translate(u"提示").c_str(),
                          platform::MB_ICONINFORMATION);
  }
}

const std::u16string* ScanFlow::ChangedFolder(const std::u16string& current_path) const {
  if (current_path.empty()) return nullptr;
  for (const ScanFolder& folder : scan_folders_) {
    if (folder.real_path == current_path) return &folder.listed;
  }
  return nullptr;
}

void ScanFlow::EndWithNothingFound(const NativeUiOperationIdentity& identity) {
  reports_.ClearModuleReport(identity.module);
  const bool accepted = pages_.ApplyPageEvent(UiPageEvent::NothingFound);
  if (services_.tracker()) {
    if (accepted) {
      services_.tracker()->TrackScanComplete(identity.epoch, 1);
    } else {
      services_.tracker()->TrackScanFail(identity.epoch, "result_transition_failed", "result_view", false);
    }
  }
  services_.SetStatusText(kNothingFound);
  services_.WriteUiProbe();
}

void ScanFlow::FailReport(const NativeUiOperationIdentity& identity, const char* code, const char* stage) {
  if (services_.tracker()) services_.tracker()->TrackScanFail(identity.epoch, code, stage, true);
  reports_.ClearModuleReport(identity.module);
  pages_.ApplyPageEvent(UiPageEvent::Cancel);
  services_.SetStatusText(kScanFailed);
  services_.WriteUiProbe();
}

void ScanFlow::FindProgressWidgets(SOUI::SWindow* content_host) {
  widgets_ = {content_host->FindChildByName(u"scan_found_size"), content_host->FindChildByName(u"scan_motion"),
              content_host->FindChildByName(u"scan_phase"), content_host->FindChildByName(u"scan_current_file"),
              content_host->FindChildByName(u"scan_directory")};
}

void ScanFlow::ForgetProgressWidgets() {
  widgets_ = {};
  last_path_.clear();
  last_group_.clear();
}

}  // namespace sarnovel::content
