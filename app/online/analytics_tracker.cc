/*
 * Turns the program's session, scan and action steps into analytics events, and drops steps that
 * do not fit the current state. At most one scan and one action are open at a time, and later
 * calls reach them by the epoch given at the start. A completed scan leaves its id in the module's
 * state, which an action on that module needs; a failure leaves a pending record there, which one
 * retry click uses up. Finished work is copied out and cleared before its event goes through Emit
 * to the sink. Nothing here takes a lock, so calls on one tracker must not overlap.
 */
#include "app/online/analytics_tracker.h"

#include "app/online/usage_channel.h"
#include "platform/os/file_time.h"
#include "platform/sys/private_profile.h"

namespace sarnovel::analytics {
namespace {

constexpr char16_t kSection[] = u"SarnovelOverseasAnalytics";

std::string Num(uint64_t n) { return std::to_string(n); }
std::string Flag(bool b) { return b ? "true" : "false"; }
// Stops at 0 where unsigned subtraction would wrap: Minus(3, 5) is 0, not a huge count or
// duration.
uint64_t Minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

Tracker::Tracker(TrackerConfig config, Sink sink, Clock clock, IdGenerator ids)
    : config_(std::move(config)), sink_(std::move(sink)), clock_(std::move(clock)), ids_(std::move(ids)) {}

uint64_t Tracker::Now() const {
  // A missing or throwing clock reads as 0. Through Elapsed this gives a duration of 0 when the
  // start time was taken normally, so events still go out.
  if (!clock_) return 0;
  try {
    return clock_();
  } catch (...) {
    return 0;
  }
}

uint64_t Tracker::Elapsed(uint64_t start) const { return Minus(Now(), start); }

std::string Tracker::NewTrackingId(const std::string& prefix) const {
  std::string id;
  try {
    // The generator is supplied from outside, so its result goes through the same value rule as
    // other texts and its exceptions stop here.
    if (ids_) id = SanitizeEventValue(ids_(prefix));
  } catch (...) {
    id.clear();
  }
  // A missing generator, an exception or a refused id all end as, for example, "scan_unknown". The
  // id is therefore never empty, which matters because TrackActionStart reads an empty
  // last_scan_id as "no scan yet".
  return id.empty() || id == "unknown" ? prefix + "_unknown" : id;
}

Tracker::ModuleState& Tracker::Module(int module) {
  // Numbers outside 0..3 share slot 0, in line with FeatureText, which reports them as
  // "junk_files".
  return modules_[module >= 0 && module < 4 ? static_cast<size_t>(module) : 0];
}

void Tracker::Emit(const std::string& name, Properties properties) {
  // Set after the caller's properties, so these three win over entries with the same key.
  properties["app_version"] = config_.app_version;
  properties["channel_id"] = config_.channel_id;
  properties["system_ver"] = config_.system_ver;
  // Without a sink the event is dropped, but the callers' state changes stay, so later steps
  // behave as if it had been sent.
  if (!sink_) return;
  try {
    Event event{name, std::move(properties)};
    sink_(event);
  } catch (...) {
    // The event is lost; the caller never sees the sink's failure.
  }
}

void Tracker::BeginSession(const std::u16string& settings_file) {
  if (begun_) return;
  begun_ = true;
  settings_file_ = settings_file;
  bool first = true;
  if (!settings_file_.empty()) {
    // Both marks must be read before the writes below set them to 1. A session that dies leaves
    // session_open at 1, and the next start finds it; EndSession puts it back to 0.
    const uint32_t open = platform::GetPrivateProfileIntW(kSection, u"session_open", 0, settings_file_.c_str());
    const uint32_t ever = platform::GetPrivateProfileIntW(kSection, u"ever_launched", 0, settings_file_.c_str());
    platform::WritePrivateProfileStringW(kSection, u"session_open", u"1", settings_file_.c_str());
    platform::WritePrivateProfileStringW(kSection, u"ever_launched", u"1", settings_file_.c_str());
    // The crash belongs to the previous session, so it is reported ahead of this session's
    // app_launch.
    if (open != 0) TrackAppCrash("unclean_exit", "previous_session_unclean", "next_launch_detection");
    first = ever == 0;
  }
  // Without a settings file nothing can be remembered, so each such session reports a first launch
  // and no crash is detected.
  TrackAppLaunch(first);
}

void Tracker::EndSession() {
  if (!begun_ || ended_) return;
  ended_ = true;
  // Open work is closed first, so that its events come before app_close.
  AbortTracking();
  TrackAppClose();
  if (!settings_file_.empty()) {
    // Cleared last: if the process dies while the closing events are sent, the next start still
    // sees an unclean exit.
    platform::WritePrivateProfileStringW(kSection, u"session_open", u"0", settings_file_.c_str());
  }
}

void Tracker::TrackAppCrash(const std::string& crash_type, const std::string& error_code,
                            const std::string& error_stage) {
  Emit("app_crash", {{"crash_type", SanitizeEventValue(crash_type)},
                     {"error_code", SanitizeEventValue(error_code)},
                     {"error_stage", SanitizeEventValue(error_stage)}});
}

void Tracker::TrackAppLaunch(bool first_launch) {
  if (launched_) return;
  launched_ = true;
  // app_close measures session_duration_ms from here, and TrackAppClose sends nothing unless a
  // launch was recorded.
  run_start_ = Now();
  Emit("app_launch", {{"is_first_launch", Flag(first_launch)}});
}

void Tracker::TrackAppClose() {
  if (!launched_ || closed_) return;
  closed_ = true;
  Emit("app_close", {{"session_duration_ms", Num(Elapsed(run_start_))}});
}

void Tracker::TrackFeaturePageView(int module, const std::string& entry_point) {
  // Only repeats in a row are dropped: pages 0, 0, 1, 0 give three events. The raw number is
  // compared, so 7 followed by 0 counts as a change although both read "junk_files".
  if (last_page_ && *last_page_ == module) return;
  last_page_ = module;
  Emit("feature_page_view", {{"feature_type", FeatureText(module)}, {"entry_point", SanitizeEventValue(entry_point)}});
}

void Tracker::TrackSidebarItemClick(const std::string& target, int source_module) {
  Emit("sidebar_item_click", {{"target", SanitizeEventValue(target)}, {"source_page", FeatureText(source_module)}});
}

void Tracker::TrackSidebarModuleClick(int target_module, int source_module) {
  TrackSidebarItemClick(FeatureText(target_module), source_module);
}

bool Tracker::TrackScanStart(uint64_t epoch, int module, const std::string& entry_point) {
  // A second start is refused and leaves the running scan as it was; the caller learns this from
  // the false result.
  if (scan_) return false;
  ScanTrack scan;
  scan.epoch = epoch;
  scan.module = module;
  scan.scan_id = NewTrackingId("scan");
  scan.start = Now();
  scan_ = scan;
  Emit("scan_start", {{"feature_type", FeatureText(module)},
                      {"scan_id", scan.scan_id},
                      {"entry_point", SanitizeEventValue(entry_point)}});
  return true;
}

void Tracker::UpdateScanCounters(uint64_t epoch, uint64_t scanned, uint64_t found_items, uint64_t found_bytes,
                                 uint64_t threats) {
  if (!ScanMatches(epoch)) return;
  // The values replace the old ones, so callers pass running totals, not increments. No event is
  // sent; TrackScanComplete reads the last values stored.
  scan_->scanned = scanned;
  scan_->found_items = found_items;
  scan_->found_bytes = found_bytes;
  scan_->threats = threats;
}

void Tracker::TrackScanCancelClick(uint64_t epoch) {
  // One click event per scan. The scan stays open afterwards, because the click is only a request
  // and the scan may still complete, fail or report a cancel result.
  if (!ScanMatches(epoch) || scan_->cancel_clicked) return;
  scan_->cancel_clicked = true;
  Emit("scan_cancel_click", {{"feature_type", FeatureText(scan_->module)},
                             {"scan_id", scan_->scan_id},
                             {"elapsed_ms", Num(Elapsed(scan_->start))}});
}

void Tracker::TrackScanCancelResult(uint64_t epoch, const std::string& result, const std::string& error_code) {
  if (!ScanMatches(epoch)) return;
  // The copy is needed because the reset destroys the id and start time that the event reports. A
  // prior click is not required, which lets AbortTracking end a scan this way. The module's last
  // scan id and pending failure are left alone.
  const ScanTrack scan = *scan_;
  scan_.reset();
  Properties p = {{"feature_type", FeatureText(scan.module)},
                  {"scan_id", scan.scan_id},
                  {"result", SanitizeEventValue(result)},
                  {"elapsed_ms", Num(Elapsed(scan.start))}};
  // An empty code leaves the property out; passed through SanitizeEventValue it would show up as
  // "unknown".
  if (!error_code.empty()) p["error_code"] = SanitizeEventValue(error_code);
  Emit("scan_cancel_result", std::move(p));
}

void Tracker::TrackScanComplete(uint64_t epoch, ScanResultKind kind) {
  if (!ScanMatches(epoch)) return;
  const ScanTrack scan = *scan_;
  scan_.reset();
  ModuleState& m = Module(scan.module);
  // From now on TrackActionStart accepts this module. A later failed or cancelled scan does not
  // clear the id, so actions keep referring to the last completed scan.
  m.last_scan_id = scan.scan_id;
  // A success ends the retry chain: the old failure can no longer be retried and counting restarts
  // at 1.
  m.pending.reset();
  m.retry_count = 0;
  // Kind 1 forces the found, size and threat numbers to 0 even if UpdateScanCounters stored
  // others, so they cannot contradict the "empty" state. The scanned count is still reported as
  // stored.
  const bool empty = kind == 1;
  const std::string found = Num(empty ? 0 : scan.found_items);
  const std::string bytes = Num(empty ? 0 : scan.found_bytes);
  const std::string threats = Num(empty ? 0 : scan.threats);
  Emit("scan_complete", {{"feature_type", FeatureText(scan.module)},
                         {"scan_id", scan.scan_id},
                         {"duration_ms", Num(Elapsed(scan.start))},
                         {"scanned_item_count", Num(scan.scanned)},
                         {"found_item_count", found},
                         {"found_size_bytes", bytes},
                         {"threat_count", threats}});
  Emit("scan_result_view", {{"feature_type", FeatureText(scan.module)},
                            {"scan_id", scan.scan_id},
                            {"found_item_count", found},
                            {"found_size_bytes", bytes},
                            {"threat_count", threats},
                            {"result_state", kind == 0   ? "found"
                                             : kind == 1 ? "empty"
                                                         : "partial"}});
}

void Tracker::TrackScanFail(uint64_t epoch, const std::string& error_code, const std::string& error_stage,
                            bool retryable) {
  if (!ScanMatches(epoch)) return;
  const ScanTrack scan = *scan_;
  scan_.reset();
  const std::string code = SanitizeEventValue(error_code);
  // Kept for TrackRetryClick, replacing an older pending failure. retry_count is not reset, so
  // fail, retry, fail, retry reports 1 and then 2.
  Module(scan.module).pending = PendingFailure{"scan_fail", code};
  Emit("scan_fail", {{"feature_type", FeatureText(scan.module)},
                     {"scan_id", scan.scan_id},
                     {"duration_ms", Num(Elapsed(scan.start))},
                     {"error_code", code},
                     {"error_stage", SanitizeEventValue(error_stage)},
                     {"is_retryable", Flag(retryable)}});
}

bool Tracker::TrackRetryClick(int module) {
  ModuleState& m = Module(module);
  // A click counts only after a failure, and each failure serves one click: a second click without
  // a new failure returns false and sends nothing.
  if (!m.pending) return false;
  const PendingFailure failure = *m.pending;
  m.pending.reset();
  ++m.retry_count;
  Emit("retry_click", {{"source_event", failure.source_event},
                       {"feature_type", FeatureText(module)},
                       {"error_code", failure.error_code},
                       {"retry_count", Num(m.retry_count)}});
  return true;
}

bool Tracker::TrackActionStart(uint64_t epoch, int module, uint64_t selected_items, uint64_t selected_bytes,
                               const std::string& action_type, const std::string& threat_level) {
  // An action needs a free action slot and a completed scan of the same module, as its events
  // carry that scan's id. An open scan does not block it.
  if (action_ || Module(module).last_scan_id.empty()) return false;
  ActionTrack a;
  a.epoch = epoch;
  a.module = module;
  a.scan_id = Module(module).last_scan_id;
  a.task_id = NewTrackingId("task");
  a.action_type = SanitizeEventValue(action_type);
  a.threat_level = SanitizeEventValue(threat_level);
  a.start = Now();
  a.selected_items = selected_items;
  a.selected_bytes = selected_bytes;
  action_ = a;
  // Module 3 is the virus scan and has its own event names. Its start event carries the selected
  // count as threat_count and leaves out selected_bytes.
  if (module == 3) {
    Emit("threat_action_start", {{"scan_id", a.scan_id},
                                 {"task_id", a.task_id},
                                 {"action_type", a.action_type},
                                 {"threat_count", Num(selected_items)},
                                 {"threat_level", a.threat_level}});
  } else {
    Emit("clean_start", {{"feature_type", FeatureText(module)},
                         {"scan_id", a.scan_id},
                         {"task_id", a.task_id},
                         {"selected_item_count", Num(selected_items)},
                         {"selected_size_bytes", Num(selected_bytes)}});
  }
  return true;
}

void Tracker::UpdateActionCounters(uint64_t epoch, uint64_t processed, uint64_t succeeded, uint64_t failed,
                                   uint64_t bytes_cleaned) {
  if (!ActionMatches(epoch)) return;
  // Totals again, not increments. The closing events are built from the last values stored here,
  // so the final update must come before the complete, fail or interrupt call.
  action_->processed = processed;
  action_->succeeded = succeeded;
  action_->failed = failed;
  action_->bytes_cleaned = bytes_cleaned;
}

void Tracker::TrackActionComplete(uint64_t epoch) {
  if (!ActionMatches(epoch)) return;
  // Any failed item turns the completion into a failure event. This must happen while action_ is
  // still set, because TrackActionFail checks the epoch again and does the reset itself.
  if (action_->failed != 0) {
    TrackActionFail(epoch, "partial_failure");
    return;
  }
  const ActionTrack a = *action_;
  action_.reset();
  ModuleState& m = Module(a.module);
  // As after a completed scan, success drops the pending failure and restarts the retry count;
  // last_scan_id stays, so another action can follow without a new scan.
  m.pending.reset();
  m.retry_count = 0;
  if (a.module == 3) {
    Emit("threat_action_complete", {{"scan_id", a.scan_id},
                                    {"task_id", a.task_id},
                                    {"action_type", a.action_type},
                                    {"duration_ms", Num(Elapsed(a.start))},
                                    {"affected_item_count", Num(a.succeeded)}});
  } else {
    Emit("clean_complete", {{"feature_type", FeatureText(a.module)},
                            {"scan_id", a.scan_id},
                            {"task_id", a.task_id},
                            {"duration_ms", Num(Elapsed(a.start))},
                            {"cleaned_item_count", Num(a.succeeded)},
                            {"cleaned_size_bytes", Num(a.bytes_cleaned)},
                            {"skipped_item_count", Num(Minus(a.selected_items, a.succeeded))}});
  }
}

void Tracker::TrackActionFail(uint64_t epoch, const std::string& error_code) {
  if (!ActionMatches(epoch)) return;
  const ActionTrack a = *action_;
  action_.reset();
  const std::string code = SanitizeEventValue(error_code);
  const bool virus = a.module == 3;
  // The source name matches the event sent below, so a later retry_click can be tied back to it.
  Module(a.module).pending = PendingFailure{virus ? "threat_action_fail" : "clean_fail", code};
  // A reported failure count wins. With none, everything not done counts as failed: 10 selected
  // and 4 succeeded give 6, including items never reached.
  const uint64_t failed = a.failed != 0 ? a.failed : Minus(a.selected_items, a.succeeded);
  if (virus) {
    Emit("threat_action_fail", {{"scan_id", a.scan_id},
                                {"task_id", a.task_id},
                                {"action_type", a.action_type},
                                {"error_code", code},
                                {"failed_item_count", Num(failed)}});
  } else {
    Emit("clean_fail", {{"feature_type", FeatureText(a.module)},
                        {"scan_id", a.scan_id},
                        {"task_id", a.task_id},
                        {"duration_ms", Num(Elapsed(a.start))},
                        {"error_code", code},
                        {"failed_item_count", Num(failed)},
                        {"partial_success", Flag(a.succeeded > 0)},
                        {"cleaned_item_count", Num(a.succeeded)},
                        {"cleaned_size_bytes", Num(a.bytes_cleaned)}});
  }
}

void Tracker::TrackActionInterrupt(uint64_t epoch, const std::string& reason) {
  if (!ActionMatches(epoch)) return;
  const ActionTrack a = *action_;
  action_.reset();
  const std::string why = SanitizeEventValue(reason);
  // Counted from the processed items, not the succeeded ones: 10 selected, 7 processed and 5
  // succeeded leave 3.
  const uint64_t remaining = Minus(a.selected_items, a.processed);
  if (a.module == 3) {
    // Only the virus branch records a pending failure, because its interruption is sent as
    // threat_action_fail. An interrupted cleaning leaves the module's pending record as it was, so
    // it does not by itself make a retry click count.
    Module(a.module).pending = PendingFailure{"threat_action_fail", why};
    Emit("threat_action_fail", {{"scan_id", a.scan_id},
                                {"task_id", a.task_id},
                                {"action_type", a.action_type},
                                {"error_code", why},
                                {"failed_item_count", Num(remaining)}});
  } else {
    Emit("clean_interrupt", {{"feature_type", FeatureText(a.module)},
                             {"scan_id", a.scan_id},
                             {"task_id", a.task_id},
                             {"duration_ms", Num(Elapsed(a.start))},
                             {"interrupt_reason", why},
                             {"cleaned_item_count", Num(a.succeeded)},
                             {"cleaned_size_bytes", Num(a.bytes_cleaned)},
                             {"remaining_item_count", Num(remaining)}});
  }
}

void Tracker::AbortTracking() {
  // The stored epoch is passed back so that the match check accepts the call. Both calls clear
  // their slot, so running this again sends nothing.
  if (scan_) TrackScanCancelResult(scan_->epoch, "interrupted", "app_exit");
  if (action_) TrackActionInterrupt(action_->epoch, "app_exit");
}

std::unique_ptr<Tracker> MakeTracker() {
  // Nothing is sent on creation; the first events come when the caller starts a session or tracks
  // something. The clock is a monotonic tick, so durations do not jump when the system time is
  // changed.
  return std::make_unique<Tracker>(
      MakeDefaultTrackerConfig(), &SendAnalyticsEvent, [] { return platform::TickCountMs(); }, &MakeTrackingId);
}

}  // namespace sarnovel::analytics
