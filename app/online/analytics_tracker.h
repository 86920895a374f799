// The usage analytics tracker: turns the content host's and the main window's calls into
// usage events with a fixed vocabulary, keeps the state those events need (the scan and the
// action running, per-module failures and retries, the run's start) and hands each event to
// its sink. UI thread only; no call ever fails its caller: an empty or throwing clock reads as
// 0, an empty or throwing id generator gives "<prefix>_unknown", a throwing sink loses only
// that event. The run bookkeeping ("SarnovelOverseasAnalytics" in config.ini) is its only I/O.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/online/analytics_event.h"

namespace sarnovel::analytics {

class Tracker {
 public:
  using Sink = std::function<void(const Event&)>;
  using Clock = std::function<uint64_t()>;
  using IdGenerator = std::function<std::string(const std::string&)>;

  Tracker(TrackerConfig config, Sink sink, Clock clock, IdGenerator ids);

  // Once: reads and marks the run bookkeeping in `settings_file` (config.ini; empty skips it),
  // sends app_crash after an unclean end of the previous run, then app_launch.
  void BeginSession(const std::u16string& settings_file);
  // Once, after BeginSession: closes what still runs, sends app_close, marks a clean end.
  void EndSession();

  void TrackAppCrash(const std::string& crash_type, const std::string& error_code, const std::string& error_stage);
  void TrackAppLaunch(bool first_launch);
  void TrackAppClose();
  void TrackFeaturePageView(int module, const std::string& entry_point);
  void TrackSidebarItemClick(const std::string& target, int source_module);
  void TrackSidebarModuleClick(int target_module, int source_module);
  bool TrackScanStart(uint64_t epoch, int module, const std::string& entry_point);
  void UpdateScanCounters(uint64_t epoch, uint64_t scanned, uint64_t found_items, uint64_t found_bytes,
                          uint64_t threats);
  void TrackScanCancelClick(uint64_t epoch);
  void TrackScanCancelResult(uint64_t epoch, const std::string& result, const std::string& error_code);
  void TrackScanComplete(uint64_t epoch, ScanResultKind kind);
  void TrackScanFail(uint64_t epoch, const std::string& error_code, const std::string& error_stage, bool retryable);
  bool TrackRetryClick(int module);
  bool TrackActionStart(uint64_t epoch, int module, uint64_t selected_items, uint64_t selected_bytes,
                        const std::string& action_type, const std::string& threat_level);
  void UpdateActionCounters(uint64_t epoch, uint64_t processed, uint64_t succeeded, uint64_t failed,
                            uint64_t bytes_cleaned);
  void TrackActionComplete(uint64_t epoch);
  void TrackActionFail(uint64_t epoch, const std::string& error_code);
  void TrackActionInterrupt(uint64_t epoch, const std::string& reason);
  void AbortTracking();

 private:
  using Properties = std::map<std::string, std::string>;
  struct ScanTrack {
    uint64_t epoch = 0;
    int module = 0;
    std::string scan_id;
    uint64_t start = 0;
    uint64_t scanned = 0, found_items = 0, found_bytes = 0, threats = 0;
    bool cancel_clicked = false;
  };
  struct ActionTrack {
    uint64_t epoch = 0;
    int module = 0;
    std::string scan_id, task_id, action_type, threat_level;
    uint64_t start = 0;
    uint64_t selected_items = 0, selected_bytes = 0;
    uint64_t processed = 0, succeeded = 0, failed = 0, bytes_cleaned = 0;
  };
  struct PendingFailure {
    std::string source_event;
    std::string error_code;
  };
  struct ModuleState {
    std::string last_scan_id;
    std::optional<PendingFailure> pending;
    uint64_t retry_count = 0;
  };

  uint64_t Now() const;
  uint64_t Elapsed(uint64_t start) const;
  std::string NewTrackingId(const std::string& prefix) const;
  ModuleState& Module(int module);
  void Emit(const std::string& name, Properties properties);
  bool ScanMatches(uint64_t epoch) const { return scan_ && scan_->epoch == epoch; }
  bool ActionMatches(uint64_t epoch) const { return action_ && action_->epoch == epoch; }

  TrackerConfig config_;
  Sink sink_;
  Clock clock_;
  IdGenerator ids_;
  bool launched_ = false;
  bool closed_ = false;
  uint64_t run_start_ = 0;
  std::optional<int> last_page_;
  std::optional<ScanTrack> scan_;
  std::optional<ActionTrack> action_;
  std::array<ModuleState, 4> modules_;
  std::u16string settings_file_;
  bool begun_ = false;
  bool ended_ = false;
};

// The program's tracker: default config, the monotonic clock, MakeTrackingId and
// SendAnalyticsEvent as its sink.
std::unique_ptr<Tracker> MakeTracker();

}  // namespace sarnovel::analytics
