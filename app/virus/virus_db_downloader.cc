/*
 * Brings the virus database up to date, either with an archive from the resource service or from
 * the system's own database. Start picks the road for each run, takes the store's lock, empties
 * staging and hands over to a worker. On the service road the callbacks lead from refresh to
 * download to install; the system road runs on its own thread. A run that got under way ends in
 * Finish, which releases the lock and clears running_ before reporting the last status. Folders
 * and the force flag are fixed at Start, and cancel_ is handed to the extraction and the system
 * check.
 */
#include "app/virus/virus_db_downloader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "app/foundation/base/diagnostic_log.h"
#include "app/online/config_root.h"
#include "app/online/resource_messages.h"
#include "app/online/resource_service.h"
#include "app/virus/archive_extraction.h"
#include "app/virus/native_virus_db_check.h"
#include "app/virus/system_db_refusal_text.h"
#include "app/virus/system_virus_db.h"
#include "app/virus/virus_db_download_details.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_install.h"
#include "app/virus/virus_db_install_lock.h"
#include "app/virus/virus_db_source.h"
#include "app/virus/virus_db_status_reporter.h"
#include "app/virus/virus_db_store.h"
#include "platform/os/mutex.h"
#include "platform/sys/private_profile.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInfo = 0;
constexpr int kWarn = 1;
constexpr int kError = 2;
// There is no retry loop here, so the refresh and download records carry the same attempt number
// in each run.
constexpr int64_t kAttempt = 1;

void Log(int level, std::string_view event, const DetailText& detail = DetailText()) {
  WriteDiagnosticLog(level, event, detail.str());
}

// Gives 0 for a stage that has not begun. The steady clock keeps the figure right when the wall
// clock is changed during a run.
int64_t ElapsedMs(const std::optional<Clock::time_point>& start) {
  if (!start) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start).count();
}

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::string& b) {
  return platform::EqualsIgnoringAsciiCase(a, platform::Utf8ToUtf16Lossless(b));
}

std::u16string StagingOf(const std::u16string& root) { return root + u"/.staging"; }

}  // namespace

// Reads the unpacking limit from the settings file. The whole value must be a positive decimal
// number that fits 64 bits: "1000" gives 1000, while "10GB", "-5", "0", an empty value or an
// overflowing one gives the default.
uint64_t LoadMaxUnpackedBytes(const Environment& env) {
  const std::u16string file = GetConfigIniPath(env);
  if (file.empty()) return kDefaultMaxUnpackedBytes;
  const std::string text =
      platform::Utf16ToUtf8Lossless(platform::ReadProfileValue(file, u"VirusDb", u"MaxUnpackedBytes").value_or(u""));
  uint64_t bytes = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  return ec == std::errc() && end == text.data() + text.size() && bytes > 0 ? bytes : kDefaultMaxUnpackedBytes;
}

// Holds the state of one run at a time and is itself the observer given to the client, so the
// service's callbacks arrive here. It must therefore outlive the client's work, which is why
// Shutdown runs before it is destroyed.
class VirusDbDownloader::Impl : public IResourceListObserver, public IResourceDownloadObserver {
 public:
  // Which road each run takes, asked again at every Start.
  struct Roads {
    std::function<VirusDbSource()> resolve;
    // The service's client, made by the first run that takes that road; null: unavailable.
    std::function<std::unique_ptr<VirusDbResourceClient>()> make_client;
    // The system road's source for the folder the run read.
    std::function<SystemSource(const std::string& folder)> system;
  };

  Impl(Roads roads, const Environment& env, VirusDbFileOps& file_ops)
      : env_(env), file_ops_(file_ops), roads_(std::move(roads)) {}
  Impl(std::unique_ptr<VirusDbResourceClient> client, const Environment& env, VirusDbFileOps& file_ops)
      : env_(env), file_ops_(file_ops), client_(std::move(client)) {
    // make_client stays empty, so Start uses only the client passed in; if that is null, Start
    // fails with "downloader unavailable".
    roads_.resolve = [] { return VirusDbSource{true, {}}; };
  }
  Impl(SystemSource source, const Environment& env, VirusDbFileOps& file_ops) : env_(env), file_ops_(file_ops) {
    // The folder is copied out before the next line moves the source away. Swapping the two lines
    // would copy from a moved-from object.
    roads_.resolve = [folder = source.folder] { return VirusDbSource{false, folder}; };
    roads_.system = [source = std::move(source)](const std::string&) { return source; };
  }

  // Resolves the settings afresh, so the answer is about a run started now and may differ from the
  // road of the run under way.
  bool UsesSystemDatabase() const { return !roads_.resolve().from_service; }

  void LogCreated() {
    const std::u16string legacy = GetLegacyVirusDbDir(env_);
    const std::u16string root = GetVirusDbRoot(env_);
    DetailText d;
    d.Add("runtime", GetExecutableDirectory())
        .Add("primary_log", MakeDiagnosticLogPath(GetExecutableDirectory()))
        .Add("fallback_log", MakeDiagnosticLogPath(GetDiagnosticLogFallbackDirectory()))
        .Add("database", root)
        .Add("active_database", ResolveActiveVirusDbDirIn(root, legacy))
        .Add("legacy_database", legacy);
    Log(kInfo, "downloader.created", d);
  }

  // What both roads do first: refuse a second run, find the folders and keep them for the run.
  bool PrepareStart(bool force, std::u16string& root, std::u16string& active, std::u16string& error) {
    // Clears a cancel left over from an earlier run or made while idle; otherwise this run would
    // stop before its download.
    cancel_.store(false);
    root = GetVirusDbRoot(env_);
    if (root.empty()) {
      error = u"无法确定当前用户的病毒库目录";
      Log(kError, "database.path_unavailable");
      return false;
    }
    active = ResolveActiveVirusDbDirIn(root, GetLegacyVirusDbDir(env_));
    // The lock covers only the copies; the folders are worked out before it is taken. The run's
    // thread later reads these values instead of resolving again, so the whole run works with one
    // pair of folders.
    platform::MutexLock lock(mutex_);
    active_dir_ = active;
    update_root_ = root;
    force_ = force;
    return true;
  }

  // The store's lock, held until the run's last status, and an empty staging folder; on failure
  // nothing is held.
  bool LockAndResetStaging(const std::u16string& root, std::u16string& error) {
    if (!install_lock_.Acquire(root, std::chrono::milliseconds(0), error, file_ops_)) {
      Log(kError, "install.lock_failed", DetailText().Add("database", root).Add("error", error));
      return false;
    }
    uint32_t code = 0;
    if (!ResetVirusDbStaging(root, code, file_ops_)) {
      // The lock is taken before the reset so that staging is not emptied under another holder.
      // After a failed reset it must be let go here, because no run follows whose Finish would do
      // it.
      install_lock_.Release();
      error = u"无法清理病毒库临时目录 (" + platform::Utf8ToUtf16Lossless(std::to_string(code)) + u")";
      Log(kError, "staging.discard_failed",
          DetailText().Add("database", root).Add("error_code", int64_t{code}).Add("error", SystemMessage(code)));
      return false;
    }
    return true;
  }

  // Returns false without reporting a status, leaving that to the caller. On true, Checking has
  // been handed to the reporter and the outcome follows later from the run's own thread. It is
  // meant for the UI thread, which also makes the client and starts and joins the system thread.
  bool Start(platform::HWND window, std::u16string& error, bool force) {
    error.clear();
    if (running_.load()) {
      // system_ still describes the run under way, because it is changed only below this check.
      error = system_ ? u"正在安装病毒库…" : u"正在下载…";
      Log(kWarn, "start.ignored", DetailText().Add("reason", "already_running"));
      return false;
    }
    // The join must come before system_ is replaced and before StartSystem assigns a new thread:
    // assigning over a joinable std::thread ends the program.
    if (system_thread_.joinable()) system_thread_.join();  // the last run has reported its end
    // The settings may have changed since the last run: this one reads them again.
    const VirusDbSource source = roads_.resolve();
    if (!source.from_service) {
      system_ = roads_.system(source.system_folder);
      reporter_.SetSource(source);
      return StartSystem(window, error, force);
    }
    system_.reset();
    // The client is made once and kept for later runs, even when a run on the system road comes
    // between. If making it fails, the next Start on this road tries again.
    if (!client_ && roads_.make_client) client_ = roads_.make_client();
    if (!client_) {
      error = u"downloader unavailable";
      Log(kError, "start.unavailable");
      return false;
    }
    reporter_.SetSource(source);
    std::u16string root;
    std::u16string active;
    if (!PrepareStart(force, root, active, error)) return false;
    Log(kInfo, "start.requested",
        DetailText()
            .Add("runtime", GetExecutableDirectory())
            .Add("log", MakeDiagnosticLogPath(GetExecutableDirectory()))
            .Add("active_database", active)
            .Add("update_database", root)
            .Flag("local_main", IsValidVirusDbDir(active)));
    reporter_.SetWindow(window);
    // One below the lowest tenth, so the first progress report of a run is logged even at 0
    // percent.
    progress_tenth_.store(-1);
    refresh_start_.reset();
    download_start_.reset();
    scheme_diagnostics_ = std::string(kInitialSchemeDiagnostics);

    // Checking follows a successful reset and submission only: after a refusal the caller
    // reports Failed itself, and a Checking arriving later would overtake it.
    // The store's lock is held until the run's last status; the UI thread does not wait for it.
    if (!LockAndResetStaging(root, error)) return false;
    Log(kInfo, "staging.discarded", DetailText().Add("database", root));

    refresh_start_ = Clock::now();
    running_.store(true);
    // The worker waits for this lock before it handles the refresh, so Checking is still the
    // run's first status and "refresh.started" precedes what the refresh logs; yet a refused
    // refresh reports nothing that could overtake the caller's own Failed.
    platform::MutexLock submitting(submit_mutex_);
    if (!client_->Refresh(this, error)) {
      // A refused refresh brings no callback, so Finish will not run. The running flag and the
      // store's lock are undone here, or later starts would be refused.
      running_.store(false);
      install_lock_.Release();
      Log(kError, "refresh.start_failed",
          DetailText()
              .Add("attempt", kAttempt)
              .Add("elapsed_ms", ElapsedMs(refresh_start_))
              .Pairs(ProxyDiagnostics(env_))
              .Add("error", error));
      return false;
    }
    reporter_.Report({kVirusDbChecking, {}, 0, 0});
    Log(kInfo, "refresh.started",
        DetailText().Add("mark", std::u16string(kVirusDbMark)).Add("attempt", kAttempt).Pairs(ProxyDiagnostics(env_)));
    return true;
  }

  // Only asks for the end: the run stays marked as running until its own thread reaches Finish. On
  // the system road the flag is the sole signal; on the service road the client is told as well,
  // since a transfer in progress does not look at cancel_ here.
  void Cancel() {
    cancel_.store(true);
    Log(kInfo, "cancel.requested", DetailText().Flag("running", running_.load()));
    if (client_) client_->CancelCurrent();
  }

  // The owner's destructor: no status from here on, then the service's worker is joined.
  void Shutdown() {
    Log(kInfo, "downloader.destroying", DetailText().Flag("running", running_.load()));
    // Comes before the cancel, so that the final status of the run being cancelled is already held
    // back.
    reporter_.BeginDestruction();
    cancel_.store(true);
    if (client_) {
      client_->CancelCurrent();
      client_->Close();
    }
    // Joined while the other members are still alive, because RunSystem uses them to its end.
    // Destroying a joinable std::thread would also end the program.
    if (system_thread_.joinable()) system_thread_.join();
  }

  // The system database road: the same lock, staging reset and statuses; the run itself on a
  // thread of its own, since the worker's check of a generation takes seconds.
  bool StartSystem(platform::HWND window, std::u16string& error, bool force) {
    std::u16string root;
    std::u16string active;
    if (!PrepareStart(force, root, active, error)) return false;
    Log(kInfo, "start.requested",
        DetailText()
            .Add("source", "system")
            .Add("system_folder", system_->folder)
            .Add("active_database", active)
            .Add("update_database", root)
            .Flag("force", force));
    reporter_.SetWindow(window);
    if (!LockAndResetStaging(root, error)) return false;
    // Translated here, on the caller's thread: the run's thread only reads them.
    refusal_texts_.clear();
    // The keys are views, so the texts behind SystemDbRefusalSources must outlive the map. Without
    // a translator each text stands for itself.
    for (const std::u16string_view source : SystemDbRefusalSources())
      refusal_texts_.emplace(source, translate_ ? translate_(source) : std::u16string(source));
    running_.store(true);
    // Reported before the thread exists, so that Checking cannot come after a status from
    // RunSystem.
    reporter_.Report({kVirusDbChecking, {}, 0, 0});
    // The folders are captured by copy, since they are locals of this call and the thread outlives
    // it.
    system_thread_ = std::thread([this, root, active, force] { RunSystem(root, active, force); });
    return true;
  }

  // Runs the whole system install on its own thread and turns the outcome into one final status. A
  // database already in the store softens the result: a missing system one still ends in Ready,
  // and so does a damaged or untrusted one unless the run was forced.
  void RunSystem(const std::u16string& root, const std::u16string& active, bool force) {
    SystemDbInstallOptions options;
    options.folder = system_->folder;
    options.force = force;
    if (system_->verify) {
      // Set only when the source brings a check; otherwise options.verify keeps its default.
      // Passing cancel_ by address lets a Cancel from the UI thread reach a check already in
      // progress.
      options.verify = [this](const std::u16string& generation, std::u16string& error) {
        return system_->verify(generation, &cancel_, error);
      };
    }
    // The callback is copied under the lock and called outside it, so a slow shutdown does not
    // block the setter, and a callback that calls the setter does not deadlock. With no callback
    // there is nothing to stop, and the handoff is granted.
    options.handoff = [this] {
      SessionsShutdownCallback shutdown;
      {
        platform::MutexLock lock(mutex_);
        shutdown = sessions_shutdown_;
      }
      if (!shutdown) return true;
      Log(kInfo, "sessions.shutdown_requested");
      const bool ok = shutdown();
      Log(ok ? kInfo : kError, ok ? "sessions.shutdown_completed" : "sessions.shutdown_failed");
      return ok;
    };
    options.installing = [this] { reporter_.Report({kVirusDbInstalling, {}, 0, 0}); };
    options.file_ops = &file_ops_;
    const SystemDbInstallResult result = InstallSystemVirusDb(root, active, options);
    // Looks at the folder that was active when the run started, after the install attempt. It
    // decides below whether a refusal can still end in Ready.
    const bool have_active = IsValidVirusDbDir(active);
    DetailText d;
    d.Add("system_folder", system_->folder).Add("versions", result.detail).Add("error", result.error);
    switch (result.outcome) {
      case SystemDbOutcome::kInstalled:
        Log(kInfo, "database.ready", d.Add("database", result.generation));
        Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
        return;
      case SystemDbOutcome::kCurrent:
        Log(kInfo, "download.skipped", d.Add("reason", "local_current"));
        Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
        return;
      // The system's database is not newer, so the active one stays. That is worth a warning in
      // the log but still counts as Ready for the user.
      case SystemDbOutcome::kNotNewer:
        Log(kWarn, "system.kept_active", d.Add("reason", "not_newer"));
        Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
        return;
      // Not treated as a failure: without a usable database in the store the status is "not
      // installed" rather than Failed, so Finish leaves staging alone too.
      case SystemDbOutcome::kMissing:
        Log(have_active ? kInfo : kWarn, "system.missing", d);
        Finish(VirusDbStatus{have_active ? kVirusDbReady : kVirusDbNotInstalled, {}, 0, 0});
        return;
      case SystemDbOutcome::kDamaged:
        Log(kError, "system.refused", d);
        // With a usable database in the store, an unforced run reports Ready and the problem shows
        // only in the log. A forced run reports the refusal even then.
        if (have_active && !force) {
          Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
        } else {
          std::u16string text(kSystemDbUnusable);
          if (!result.error.empty()) text += u" (" + result.error + u")";
          Finish(text);
        }
        return;
      case SystemDbOutcome::kUntrusted:
        // The store's generation was checked when it was made: it stays in use.
        Log(kError, "system.untrusted", d);
        if (have_active && !force) {
          Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
        } else {
          // The message is built from the texts translated in Start, so the translator is not
          // called on this thread. A text missing from the map appears untranslated.
          Finish(SystemDbRefusalMessage(result.refusal, system_->folder, [this](std::u16string_view source) {
            const auto it = refusal_texts_.find(source);
            return it != refusal_texts_.end() ? it->second : std::u16string(source);
          }));
        }
        return;
      case SystemDbOutcome::kHandoffRefused:
      case SystemDbOutcome::kFailed:
        Log(kError, "install.failed", d);
        Finish(result.error);
        return;
    }
  }

  // Continues the service road on its worker: finds the database's entry, compares it with the
  // installed manifest and then either finishes or asks for the download. Each early return calls
  // Finish first; without that the store's lock would stay held and the run would count as running
  // for good.
  void OnListRefreshed(bool ok, int32_t count, const std::u16string& message) override {
    { platform::MutexLock submitted(submit_mutex_); }
    if (!ok) {
      Log(kError, "refresh.failed",
          DetailText()
              .Add("attempt", kAttempt)
              .Add("elapsed_ms", ElapsedMs(refresh_start_))
              .Pairs(ProxyDiagnostics(env_))
              .Add("error", message));
      // The log above keeps the full message; the user's status gets it without the curl part.
      Finish(WithoutCurlDiagnostics(message));
      return;
    }
    Log(kInfo, "refresh.completed",
        DetailText()
            .Add("attempt", kAttempt)
            .Add("elapsed_ms", ElapsedMs(refresh_start_))
            .Add("resource_count", int64_t{count}));
    const std::u16string mark = kVirusDbMark;
    if (!client_->HasResource(mark)) {
      Log(kError, "resource.missing", DetailText().Add("mark", mark));
      Finish(u"服务器未配置病毒库资源");
      return;
    }
    // Cleared first, so that a field the lookup leaves alone cannot carry over from an earlier
    // run.
    entry_ = ResourceEntry();
    if (!client_->FindResource(mark, entry_)) {
      Log(kError, "resource.lookup_failed", DetailText().Add("mark", mark));
      Finish(u"服务器未配置病毒库资源");
      return;
    }
    expected_bytes_ = entry_.file_size;
    scheme_diagnostics_ = SchemeDiagnostics(entry_);
    Log(kInfo, "resource.selected",
        DetailText()
            .Add("mark", mark)
            .Add("file_name", entry_.file_name)
            .Add("file_size", entry_.file_size)
            .Add("file_md5", entry_.file_md5)
            .Add("tag", entry_.tag)
            .Pairs(scheme_diagnostics_));

    std::u16string active, root;
    bool force = false;
    {
      platform::MutexLock lock(mutex_);
      active = active_dir_;
      root = update_root_;
      force = force_;
    }
    const bool main_ready = IsValidVirusDbDir(active);
    VirusDbManifest local;
    const bool manifest = ReadVirusDbManifest(active, local);
    // Decides whether the download can be skipped. An empty checksum or tag from the service
    // raises no objection, so with both empty any valid database with a manifest is current. The
    // checksum ignores letter case, so "AB12" matches a local "ab12"; the tag must match exactly.
    // Force always leads to a download.
    const bool current = !force && main_ready && manifest &&
                         (entry_.file_md5.empty() || EqualsIgnoringAsciiCase(entry_.file_md5, local.file_md5)) &&
                         (entry_.tag.empty() || platform::Utf16ToUtf8Lossless(entry_.tag) == local.tag);
    Log(kInfo, "local.inspected",
        DetailText()
            .Add("active_database", active)
            .Add("update_database", root)
            .Flag("main_ready", main_ready)
            .Flag("manifest", manifest)
            .Flag("needs_update", !current)
            .Add("local_md5", local.file_md5)
            .Add("local_tag", local.tag));
    if (current) {
      Log(kInfo, "download.skipped", DetailText().Add("reason", "local_current"));
      Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
      return;
    }

    const std::u16string staging = StagingOf(root);
    if (const uint32_t code = file_ops_.MakeFolderChain(platform::Utf16ToUtf8Lossless(staging))) {
      Log(kError, "staging.create_failed",
          DetailText().Add("path", staging).Add("error_code", int64_t{code}).Add("error", SystemMessage(code)));
      Finish(u"无法创建病毒库临时目录 (" + platform::Utf8ToUtf16Lossless(std::to_string(code)) + u")");
      return;
    }
    // A cancel that came between the two tasks would not reach the next one.
    if (cancel_.load()) {
      Log(kError, "download.start_failed", DownloadStartDetail(resource_text::kDownloadCancelled, staging));
      Finish(resource_text::kDownloadCancelled);
      return;
    }
    // Set before the request, so that OnCompleted finds it however soon it arrives.
    download_start_ = Clock::now();
    std::u16string error;
    // Once accepted, the run goes on in OnProgress and OnCompleted, and Finish is left to them. A
    // refusal brings no callback, so it is finished here.
    if (!client_->Download(mark, staging, this, error)) {
      Log(kError, "download.start_failed", DownloadStartDetail(error, staging));
      Finish(error);
      return;
    }
    Log(kInfo, "download.started",
        DetailText()
            .Add("mark", mark)
            .Add("attempt", kAttempt)
            .Add("expected_bytes", expected_bytes_)
            .Pairs(scheme_diagnostics_)
            .Pairs(ProxyDiagnostics(env_))
            .Add("staging", staging));
  }

  // Works out the percentage for the log and passes the raw byte counts on to the status. With 37
  // of 80 bytes, percent is 46 and tenth is 4. An unknown total (0 or less) leaves tenth at 0 and
  // the percentage out, and the clamp holds a count beyond the total at 100.
  void OnProgress(int64_t current, int64_t total) override {
    int tenth = 0;
    std::optional<int64_t> percent;
    if (total > 0) {
      percent = std::clamp<int64_t>(current * 100 / total, 0, 100);
      tenth = static_cast<int>(*percent / 10);
    }
    int stored = progress_tenth_.load();
    // Logs only when a higher tenth is reached: after 46 percent has stored 4, 49 logs nothing and
    // 50 logs again. A jump from 10 to 50 gives one record. A failed exchange reloads the stored
    // value, so the loop either tries again or finds that tenth already logged.
    while (stored < tenth) {
      if (progress_tenth_.compare_exchange_weak(stored, tenth)) {
        DetailText d;
        d.Add("current", current).Add("total", total);
        if (percent) d.Add("percent", *percent);
        Log(kInfo, "download.progress", d);
        break;
      }
    }
    // Outside the loop on purpose: the status follows every report, not just each new tenth.
    reporter_.Report({kVirusDbDownloading, {}, current, total});
  }

  void OnCompleted(bool ok, const std::u16string& local_file, const std::u16string& message) override {
    if (!ok) {
      // Logged before Finish, because the record looks at the file on disk and a failed Finish
      // clears staging, where the download was placed.
      Log(kError, "download.failed", DownloadEndDetail(local_file, &message));
      Finish(WithoutCurlDiagnostics(message));
      return;
    }
    Log(kInfo, "download.completed", DownloadEndDetail(local_file, nullptr));
    reporter_.Report({kVirusDbInstalling, {}, 0, 0});
    // Runs inside this callback, so the service's thread is busy until the install has finished or
    // failed.
    Install(local_file);
  }

  void SetStatusCallback(StatusCallback callback) { reporter_.SetCallback(std::move(callback)); }
  void SetTranslator(TextTranslator translate) { translate_ = std::move(translate); }
  // Locked because the run's thread reads the callback. It may be replaced during a run, which
  // then uses whichever is set when it reaches the handoff.
  void SetSessionsShutdownCallback(SessionsShutdownCallback callback) {
    platform::MutexLock lock(mutex_);
    sessions_shutdown_ = std::move(callback);
  }
  bool IsRunning() const { return running_.load(); }
  VirusDbStatusReporter& reporter() { return reporter_; }

  static constexpr std::u16string_view kSystemDbUnusable = u"系统的 ClamAV 病毒库无法使用";

 private:
  // A finished download's record; a failed one also carries its error.
  DetailText DownloadEndDetail(const std::u16string& local_file, const std::u16string* error) {
    DetailText d;
    d.Add("attempt", kAttempt)
        .Add("elapsed_ms", ElapsedMs(download_start_))
        .Add("expected_bytes", expected_bytes_)
        .Pairs(LocalFileDiagnostics(local_file))
        .Pairs(scheme_diagnostics_);
    if (error != nullptr) d.Add("error", *error);
    d.Add("local_file", local_file);
    return d;
  }

  DetailText DownloadStartDetail(const std::u16string& error, const std::u16string& staging) {
    DetailText d;
    d.Add("attempt", kAttempt)
        .Add("expected_bytes", expected_bytes_)
        .Pairs(scheme_diagnostics_)
        .Add("error", error)
        .Add("staging", staging);
    return d;
  }

  // Takes the archive through extraction, validation, preparation of a generation and a check
  // against the archive's listing, then stops the scan sessions and activates the generation.
  // Activation is the last step that can fail, so a failure before it leaves the new generation
  // unactivated.
  void Install(const std::u16string& archive) {
    std::u16string root;
    {
      platform::MutexLock lock(mutex_);
      root = update_root_;
    }
    const std::u16string staging = StagingOf(root);
    std::u16string error;
    ArchiveListing listing;
    ExtractOptions extract;
    extract.max_unpacked_bytes = LoadMaxUnpackedBytes(env_);
    // Filled by the extraction and used further down, where the prepared generation is compared
    // with what the archive held.
    extract.listing = &listing;
    extract.file_ops = &file_ops_;
    if (!ExtractArchiveWith7Zip(archive, staging, &cancel_, error, extract)) {
      Log(kError, "install.extract_failed", DetailText().Add("error", error));
      Finish(error);
      return;
    }
    // Must come before the validity check, which judges the staging folder as this step leaves it.
    HoistMainCvd(staging, file_ops_);
    const bool main_ready = IsValidVirusDbDir(staging);
    Log(main_ready ? kInfo : kError, "install.staging_validated", DetailText().Flag("main_ready", main_ready));
    if (!main_ready) {
      Finish(u"下载的病毒库不完整");
      return;
    }
    const VirusDbManifest manifest{platform::Utf16ToUtf8Lossless(entry_.file_md5),
                                   platform::Utf16ToUtf8Lossless(entry_.tag),
                                   platform::Utf16ToUtf8Lossless(entry_.file_name)};
    // The next run compares the service's entry with this manifest to decide on a download, so one
    // without identity is refused before a generation is made from it.
    if (!manifest.HasIdentity()) {
      Log(kError, "manifest.identity_missing");
      Finish(u"下载完成但缺少资源校验信息");
      return;
    }
    std::u16string generation;
    if (!PrepareVirusDbGeneration(root, manifest, generation, error, file_ops_)) {
      Log(kError, "install.prepare_failed", DetailText().Add("error", error).Add("database", root));
      Finish(error);
      return;
    }
    Log(kInfo, "install.prepared", DetailText().Add("generation", generation));
    if (!CheckGenerationAgainstArchive(root, generation, listing, error)) {
      Log(kError, "install.verify_failed", DetailText().Add("error", error).Add("generation", generation));
      Finish(error);
      return;
    }

    SessionsShutdownCallback shutdown;
    {
      platform::MutexLock lock(mutex_);
      shutdown = sessions_shutdown_;
    }
    // Sessions are stopped only now, after the checks, so a broken archive ends the run without
    // interrupting a scan.
    if (shutdown) {
      Log(kInfo, "sessions.shutdown_requested");
      if (!shutdown()) {
        Log(kError, "sessions.shutdown_failed");
        // Finish clears staging only, so the prepared generation has to be discarded separately;
        // the same holds after a failed activation.
        Discard(root, generation);
        Finish(u"无法安全停止病毒扫描会话，病毒库更新已取消");
        return;
      }
      Log(kInfo, "sessions.shutdown_completed");
    }
    if (!ActivateVirusDbGeneration(root, generation, error, file_ops_)) {
      std::u16string retained;
      {
        platform::MutexLock lock(mutex_);
        retained = active_dir_;
      }
      Log(kError, "install.promote_failed",
          DetailText().Add("stage", "pointer.activate").Add("error", error).Add("retained_active", retained));
      Discard(root, generation);
      Finish(error);
      return;
    }
    Log(kInfo, "install.promoted", DetailText().Add("database", root).Add("generation", generation));
    Log(kInfo, "manifest.committed",
        DetailText().Add("file_md5", manifest.file_md5).Add("tag", manifest.tag).Add("file_name", manifest.file_name));
    Log(kInfo, "archive.cleanup_completed", DetailText().Add("archive", archive).Add("removed_with_staging", "true"));
    Log(kInfo, "database.ready", DetailText().Add("database", generation));
    Finish(VirusDbStatus{kVirusDbReady, {}, 0, 0});
  }

  // Removes a prepared generation that will not be used. A failure here is only a warning, so the
  // user still gets the error that ended the run.
  void Discard(const std::u16string& root, const std::u16string& generation) {
    uint32_t code = 0;
    if (!DiscardVirusDbGeneration(root, generation, code, file_ops_)) {
      Log(kWarn, "install.prepared_cleanup_failed",
          DetailText()
              .Add("generation", generation)
              .Add("error_code", int64_t{code})
              .Add("error", SystemMessage(code)));
    }
  }

  // The run's last status: the run counts as ended before it is reported, so a caller that
  // starts the next run on seeing it is not refused.
  void Finish(const std::u16string& failure) { Finish(VirusDbStatus{kVirusDbFailed, failure, 0, 0}); }
  void Finish(VirusDbStatus status) {
    // False when the lock is not held, in which case staging is not this run's to clear.
    if (install_lock_.held()) {
      // Nothing a failed run downloaded or extracted stays behind.
      std::u16string root;
      {
        platform::MutexLock lock(mutex_);
        root = update_root_;
      }
      uint32_t code = 0;
      // Done while the lock is still held, since afterwards another holder may be using the
      // folder. The result is not examined: the next Start resets staging again and reports a
      // failure then.
      if (status.type == kVirusDbFailed) ResetVirusDbStaging(root, code, file_ops_);
      install_lock_.Release();
    }
    // Stamped before the run counts as ended: a run started on seeing it stamps its own.
    if (!status.source) status.source = reporter_.Source();
    // Comes after the lock's release. The other way round, a Start that sees the run as ended
    // could still find the lock held and, as it does not wait, fail.
    running_.store(false);
    reporter_.Report(std::move(status));
  }

  // Both are kept as references, so the environment and the file operations must outlive the
  // downloader.
  const Environment& env_;
  VirusDbFileOps& file_ops_;  // changes the store on the run's thread
  // Declared before the rest so that it goes last; Shutdown has already closed it.
  std::unique_ptr<VirusDbResourceClient> client_;  // set by the UI thread while no run is under way
  Roads roads_;
  std::optional<SystemSource> system_;  // the system road's run: set by Start, read by its thread
  std::thread system_thread_;           // started and joined by the UI thread
  TextTranslator translate_;            // asked by Start only
  // The system road's refusal texts in the user's language: written by Start before the run's
  // thread starts, read by that thread.
  std::map<std::u16string_view, std::u16string> refusal_texts_;
  VirusDbStatusReporter reporter_;
  // Serialises the worker's handling of a refresh after Start's submission of it (see there).
  platform::Mutex submit_mutex_;
  // Guards what the UI thread sets and the run's thread reads. Holders copy the value out and let
  // go before doing any work with it.
  platform::Mutex mutex_;
  SessionsShutdownCallback sessions_shutdown_ GUARDED_BY(mutex_);
  std::u16string active_dir_ GUARDED_BY(mutex_);   // fixed per run at Start
  std::u16string update_root_ GUARDED_BY(mutex_);  // fixed per run at Start
  bool force_ GUARDED_BY(mutex_) = false;          // fixed per run at Start
  std::atomic<int> progress_tenth_{-1};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> running_{false};
  // Taken by Start, let go by the run's last status: never touched by two threads at once.
  VirusDbInstallLock install_lock_;
  // Written by Start before the run's first task and by the run's steps after it: never at once.
  ResourceEntry entry_;
  // Serves the log records only; the received file's size is not compared with it here.
  int64_t expected_bytes_ = 0;
  std::string scheme_diagnostics_{kInitialSchemeDiagnostics};
  std::optional<Clock::time_point> refresh_start_;
  std::optional<Clock::time_point> download_start_;
};

namespace {

// The system's database in `folder`, tried in a worker of the environment's program folder.
VirusDbDownloader::SystemSource SystemDatabase(const Environment& env, const std::string& folder) {
  // Holds the environment by reference and asks for the program folder at each check, so the
  // environment must live as long as the returned source.
  return {folder, [&env](const std::u16string& generation, const std::atomic<bool>* cancel, std::u16string& error) {
            return LoadsInVirusWorker(ProgramVirusWorkerConfig(env.ProgramFolder(), generation), cancel, error);
          }};
}

}  // namespace

// Only stores how to resolve the source, make the client and reach the system database. Nothing is
// connected yet: each Start resolves the source again, and the client is made by the first run
// that needs it.
VirusDbDownloader::VirusDbDownloader(const Environment& env, VirusDbFileOps& file_ops)
    : impl_(
          std::make_unique<Impl>(Impl::Roads{[&env] { return ResolveVirusDbSource(env); },
                                             [&env] { return MakeResourceServiceClient(ResourceService::Create(env)); },
                                             [&env](const std::string& folder) { return SystemDatabase(env, folder); }},
                                 env, file_ops)) {
  impl_->LogCreated();
}

// Pins the downloader to the system road with the given source, whatever the settings say.
VirusDbDownloader::VirusDbDownloader(SystemSource source, const Environment& env, VirusDbFileOps& file_ops)
    : impl_(std::make_unique<Impl>(std::move(source), env, file_ops)) {
  impl_->LogCreated();
}

// Pins the downloader to the service road with the given client, whatever the settings say.
VirusDbDownloader::VirusDbDownloader(std::unique_ptr<VirusDbResourceClient> client, const Environment& env,
                                     VirusDbFileOps& file_ops)
    : impl_(std::make_unique<Impl>(std::move(client), env, file_ops)) {
  impl_->LogCreated();
}

// Shuts down explicitly before impl_ is destroyed, because the workers call into Impl and need its
// members alive until they have stopped.
VirusDbDownloader::~VirusDbDownloader() { impl_->Shutdown(); }

bool VirusDbDownloader::Start(platform::HWND main_window, std::u16string& error, bool force) {
  return impl_->Start(main_window, error, force);
}
void VirusDbDownloader::Cancel() { impl_->Cancel(); }
bool VirusDbDownloader::IsRunning() const { return impl_->IsRunning(); }
bool VirusDbDownloader::UsesSystemDatabase() const { return impl_->UsesSystemDatabase(); }
void VirusDbDownloader::SetStatusCallback(StatusCallback callback) { impl_->SetStatusCallback(std::move(callback)); }
void VirusDbDownloader::SetTranslator(TextTranslator translate) { impl_->SetTranslator(std::move(translate)); }
void VirusDbDownloader::SetSessionsShutdownCallback(SessionsShutdownCallback callback) {
  impl_->SetSessionsShutdownCallback(std::move(callback));
}
// Sends a status without touching the run: the lock and running_ stay as they are. A caller whose
// Start was refused can report its own Failed this way.
void VirusDbDownloader::PostStatus(VirusDbStatus status) { impl_->reporter().Report(std::move(status)); }
void VirusDbDownloader::DispatchPostedStatus(VirusDbStatus* record) { impl_->reporter().Dispatch(record); }

}  // namespace sarnovel::virus
