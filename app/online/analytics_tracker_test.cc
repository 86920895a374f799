/*
 * Drives the tracker through whole user sequences and checks the exact list of events that each
 * one produces, in order. The scenarios share one table: a row's lambda calls the tracker of a
 * fresh Harness, and Check compares the recorded events with the row's expectations. Separate
 * tests cover clocks, id generators and sinks that throw or are empty, the value and id helpers,
 * and the run bookkeeping that one tracker leaves in an ini file for the next. That file is read
 * back with Python's configparser, so its format is judged by an independent reader.
 */
#include "app/online/analytics_tracker.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

// Handed to posix_spawnp so that the Python child inherits this process's environment. POSIX
// leaves the declaration to the program.
extern char** environ;

namespace sarnovel::analytics {
namespace {

using Props = std::map<std::string, std::string>;
// One event of a scenario. Properties not listed in `props` are tolerated, so a row names just the
// values it is about; a key that must be missing has to be listed in `absent`.
struct Expected {
  std::string name;
  Props props;  // these must be present with these values
  std::vector<std::string> absent = {};
};

// A tracker on a fake clock, numbered ids and a recording sink.
struct Harness {
  // The lambdas capture `this` and read the members at call time, so `h.now += 500` moves the
  // tracker's clock. A harness must therefore stay where it was built. One counter serves every
  // prefix: a scan followed by an action gets scan_1 and then task_2.
  Harness()
      : tracker(
            {"2.0.5", "098", "6.1.0"}, [this](const Event& e) { events.push_back(e); }, [this] { return now; },
            [this](const std::string& prefix) { return prefix + "_" + std::to_string(++next_id); }) {}
  std::vector<Event> events;
  uint64_t now = 1000;
  int next_id = 0;
  // Declared last so that the members its callables use are initialised before it and destroyed
  // after it.
  Tracker tracker;
};

// The sizes are asserted first because the loop indexes both vectors with the same i. A failed
// ASSERT returns from Check alone, so the later rows of the table still run.
void Check(const std::vector<Event>& events, const std::vector<Expected>& expected) {
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(events[i].name, expected[i].name);
    for (const auto& [k, v] : expected[i].props) {
      const auto it = events[i].properties.find(k);
      // Must stop here on a missing key: the next line dereferences the iterator.
      ASSERT_NE(it, events[i].properties.end()) << k;
      EXPECT_EQ(it->second, v) << k;
    }
    for (const auto& k : expected[i].absent) EXPECT_EQ(events[i].properties.count(k), 0u) << k;
    // Every event carries the common properties.
    EXPECT_EQ(events[i].properties.at("app_version"), "2.0.5");
    EXPECT_EQ(events[i].properties.at("channel_id"), "098");
    EXPECT_EQ(events[i].properties.at("system_ver"), "6.1.0");
  }
}

TEST(Tracker, Scenarios) {
  // The longest value that passes unchanged; one more byte turns it into "unknown".
  const std::string ok64(64, 'a');
  struct Row {
    const char* name;
    std::function<void(Harness&)> drive;
    std::vector<Expected> expected;
  } rows[] = {
      {"one scan at a time",
       [](Harness& h) {
         EXPECT_TRUE(h.tracker.TrackScanStart(1, 0, "scan_button"));
         h.now += 500;
         // Refused while epoch 1 runs, even though it is for another module. It leaves no event
         // behind.
         EXPECT_FALSE(h.tracker.TrackScanStart(2, 1, "scan_button"));
         h.tracker.UpdateScanCounters(2, 9, 9, 9, 9);  // another epoch: ignored
         h.tracker.UpdateScanCounters(1, 100, 5, 4096, 0);
         // Kind 0 with 5 items found is reported as "found", and the duration is 1500 - 1000 = 500
         // ms. A single completion yields two events, scan_complete and scan_result_view.
         h.tracker.TrackScanComplete(1, 0);
       },
       {{"scan_start", {{"scan_id", "scan_1"}, {"feature_type", "junk_files"}, {"entry_point", "scan_button"}}},
        {"scan_complete",
         {{"scan_id", "scan_1"},
          {"duration_ms", "500"},
          {"scanned_item_count", "100"},
          {"found_item_count", "5"},
          {"found_size_bytes", "4096"},
          {"threat_count", "0"}}},
        {"scan_result_view", {{"scan_id", "scan_1"}, {"result_state", "found"}, {"found_item_count", "5"}}}}},
      {"an action needs a completed scan",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 2, "scan_button");
         h.tracker.TrackScanFail(1, "sn_status_3", "scan_worker", true);
         // The failed scan doesn't count as a completed one, so module 2 has no scan for an action
         // to refer to and the start is refused without an event.
         EXPECT_FALSE(h.tracker.TrackActionStart(2, 2, 1, 1, "clean", "unknown"));
       },
       {{"scan_start", {{"feature_type", "duplicate_files"}}},
        {"scan_fail", {{"error_code", "sn_status_3"}, {"error_stage", "scan_worker"}, {"is_retryable", "true"}}}}},
      {"clean with 3 of 10 failed, then a retry",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.tracker.TrackScanComplete(1, 0);
         EXPECT_TRUE(h.tracker.TrackActionStart(2, 0, 10, 1000, "clean", "unknown"));
         h.tracker.UpdateActionCounters(2, 10, 7, 3, 700);
         // Completing with a non-zero failed counter is reported as clean_fail with
         // "partial_failure". Here 7 of 10 succeeded, which makes partial_success true.
         h.tracker.TrackActionComplete(2);
         // Accepted because the partial failure is still pending for module 0; the event names
         // that failure as its source.
         EXPECT_TRUE(h.tracker.TrackRetryClick(0));
       },
       {{"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"clean_start",
         {{"scan_id", "scan_1"},
          {"task_id", "task_2"},
          {"selected_item_count", "10"},
          {"selected_size_bytes", "1000"}}},
        {"clean_fail",
         {{"error_code", "partial_failure"},
          {"failed_item_count", "3"},
          {"partial_success", "true"},
          {"cleaned_item_count", "7"},
          {"cleaned_size_bytes", "700"}}},
        {"retry_click",
         {{"source_event", "clean_fail"},
          {"error_code", "partial_failure"},
          {"retry_count", "1"},
          {"feature_type", "junk_files"}}}}},
      {"failed clean without a failed counter",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 1, "scan_button");
         h.tracker.TrackScanComplete(1, 0);
         h.tracker.TrackActionStart(2, 1, 10, 0, "clean", "unknown");
         // No item is counted as failed, yet 10 were selected and only 4 were done. The failure
         // event must report the other 6 as failed.
         h.tracker.UpdateActionCounters(2, 4, 4, 0, 40);
         h.tracker.TrackActionFail(2, "sn_status_3");
       },
       {{"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"clean_start", {}},
        {"clean_fail", {{"failed_item_count", "6"}, {"error_code", "sn_status_3"}, {"partial_success", "true"}}}}},
      {"threat removal interrupted",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 3, "scan_button");
         h.tracker.TrackScanComplete(1, 0);
         // Module 3 uses the threat_action events instead of the clean ones, and the 8 selected
         // items are sent as threat_count.
         h.tracker.TrackActionStart(2, 3, 8, 0, "delete", "unknown");
         h.tracker.UpdateActionCounters(2, 3, 3, 0, 0);
         // For threats an interruption is sent as a failure, with the reason as its error code and
         // 8 - 3 = 5 items failed. It can be retried, unlike an interrupted clean.
         h.tracker.TrackActionInterrupt(2, "user_cancel");
         EXPECT_TRUE(h.tracker.TrackRetryClick(3));
       },
       {{"scan_start", {{"feature_type", "virus_scan"}}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"threat_action_start", {{"threat_count", "8"}, {"action_type", "delete"}, {"threat_level", "unknown"}}},
        {"threat_action_fail", {{"error_code", "user_cancel"}, {"failed_item_count", "5"}}},
        {"retry_click", {{"source_event", "threat_action_fail"}, {"error_code", "user_cancel"}}}}},
      {"clean interrupted",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.tracker.TrackScanComplete(1, 0);
         h.tracker.TrackActionStart(2, 0, 8, 0, "clean", "unknown");
         h.tracker.UpdateActionCounters(2, 3, 3, 0, 30);
         // A clean has its own interrupt event, with 8 - 3 = 5 items remaining. It leaves no
         // pending failure, so the retry click below is refused.
         h.tracker.TrackActionInterrupt(2, "navigation");
         EXPECT_FALSE(h.tracker.TrackRetryClick(0));
       },
       {{"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"clean_start", {}},
        {"clean_interrupt",
         {{"interrupt_reason", "navigation"},
          {"remaining_item_count", "5"},
          {"cleaned_item_count", "3"},
          {"cleaned_size_bytes", "30"}}}}},
      {"repeated page views",
       [](Harness& h) {
         h.tracker.TrackFeaturePageView(0, "app_launch");
         // Dropped, because module 0 is already the last page viewed. Returning to it after module
         // 1 counts as a new view.
         h.tracker.TrackFeaturePageView(0, "sidebar");
         h.tracker.TrackFeaturePageView(1, "sidebar");
         h.tracker.TrackFeaturePageView(0, "sidebar");
         // A module number out of range is reported as junk_files. It is still sent although the
         // previous view was module 0, so five calls give four events.
         h.tracker.TrackFeaturePageView(7, "sidebar");
       },
       {{"feature_page_view", {{"feature_type", "junk_files"}, {"entry_point", "app_launch"}}},
        {"feature_page_view", {{"feature_type", "large_files"}}},
        {"feature_page_view", {{"feature_type", "junk_files"}, {"entry_point", "sidebar"}}},
        {"feature_page_view", {{"feature_type", "junk_files"}}}}},
      {"values at 64 and 65 bytes and with a blank",
       [ok64](Harness& h) {
         h.tracker.TrackSidebarItemClick(ok64, 0);
         h.tracker.TrackSidebarItemClick(ok64 + "a", 0);
         // The blank makes the whole value "unknown"; it isn't trimmed or replaced. The empty
         // target below ends the same way.
         h.tracker.TrackSidebarItemClick("official website", 3);
         h.tracker.TrackSidebarItemClick("", 3);
         // Sends the same event as an item click, with the target module's feature name as
         // `target`.
         h.tracker.TrackSidebarModuleClick(2, 1);
       },
       {{"sidebar_item_click", {{"target", ok64}, {"source_page", "junk_files"}}},
        {"sidebar_item_click", {{"target", "unknown"}}},
        {"sidebar_item_click", {{"target", "unknown"}, {"source_page", "virus_scan"}}},
        {"sidebar_item_click", {{"target", "unknown"}}},
        {"sidebar_item_click", {{"target", "duplicate_files"}, {"source_page", "large_files"}}}}},
      {"cancel click once, result with empty and invalid codes",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.now += 40;
         h.tracker.TrackScanCancelClick(1);
         // Only the first cancel click of a scan is sent.
         h.tracker.TrackScanCancelClick(1);
         // An empty error code leaves the property out altogether, while the invalid one further
         // down is sent as "unknown". The result also ends the scan, which is why the next start
         // is accepted.
         h.tracker.TrackScanCancelResult(1, "cancelled", "");
         h.tracker.TrackScanStart(2, 0, "rescan_button");
         h.tracker.TrackScanCancelResult(2, "cancelled", "bad code!");
       },
       {{"scan_start", {}},
        {"scan_cancel_click", {{"elapsed_ms", "40"}, {"scan_id", "scan_1"}}},
        {"scan_cancel_result", {{"result", "cancelled"}, {"elapsed_ms", "40"}}, {"error_code"}},
        {"scan_start", {{"scan_id", "scan_2"}, {"entry_point", "rescan_button"}}},
        {"scan_cancel_result", {{"error_code", "unknown"}}}}},
      {"kind 1 zeroes the found counts",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.tracker.UpdateScanCounters(1, 50, 5, 500, 2);
         // Kind 1 overrides the counters 5, 500 and 2 with zeros and gives the state "empty". The
         // scanned count of 50 is kept.
         h.tracker.TrackScanComplete(1, 1);
         h.tracker.TrackScanStart(2, 0, "scan_button");
         // Kind 2 gives the state "partial", here with no counters ever set.
         h.tracker.TrackScanComplete(2, 2);
       },
       {{"scan_start", {}},
        {"scan_complete",
         {{"scanned_item_count", "50"}, {"found_item_count", "0"}, {"found_size_bytes", "0"}, {"threat_count", "0"}}},
        {"scan_result_view", {{"result_state", "empty"}, {"found_item_count", "0"}}},
        {"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {{"result_state", "partial"}}}}},
      {"retry counts across failures",
       [](Harness& h) {
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.tracker.TrackScanFail(1, "report_builder_busy", "report_build", true);
         EXPECT_TRUE(h.tracker.TrackRetryClick(0));
         // The accepted retry used up the pending failure, so further clicks are refused. They
         // don't raise the count either: the next accepted retry reports 2, not 4.
         EXPECT_FALSE(h.tracker.TrackRetryClick(0));
         EXPECT_FALSE(h.tracker.TrackRetryClick(0));
         h.tracker.TrackScanStart(2, 0, "scan_button");
         h.tracker.TrackScanFail(2, "virus_scan_failed", "virus_worker", false);
         EXPECT_TRUE(h.tracker.TrackRetryClick(0));
         h.tracker.TrackScanStart(3, 0, "scan_button");
         // A completed scan starts the module's retry count afresh, so the retry after the next
         // failure reports 1 again.
         h.tracker.TrackScanComplete(3, 0);
         h.tracker.TrackScanStart(4, 0, "scan_button");
         h.tracker.TrackScanFail(4, "x", "y", false);
         EXPECT_TRUE(h.tracker.TrackRetryClick(0));
       },
       {{"scan_start", {}},
        {"scan_fail", {{"is_retryable", "true"}}},
        {"retry_click", {{"retry_count", "1"}, {"source_event", "scan_fail"}, {"error_code", "report_builder_busy"}}},
        {"scan_start", {}},
        {"scan_fail", {{"is_retryable", "false"}}},
        {"retry_click", {{"retry_count", "2"}}},
        {"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"scan_start", {}},
        {"scan_fail", {}},
        {"retry_click", {{"retry_count", "1"}}}}},
      {"end of session during a scan and a clean",
       [](Harness& h) {
         h.tracker.BeginSession(u"");
         h.tracker.TrackScanStart(1, 0, "scan_button");
         h.tracker.TrackScanComplete(1, 0);
         h.tracker.TrackActionStart(2, 0, 3, 30, "clean", "unknown");
         // Scans and actions are tracked separately, so a scan of module 1 may start while the
         // clean of module 0 runs. Its id is scan_3 because the action took number 2.
         h.tracker.TrackScanStart(3, 1, "scan_button");
         h.now += 2500;
         // Closes the scan first, then the clean, and sends app_close last. The session lasted
         // 3500 - 1000 = 2500 ms.
         h.tracker.EndSession();
         // A repeated end must add no event.
         h.tracker.EndSession();
       },
       {{"app_launch", {{"is_first_launch", "true"}}},
        {"scan_start", {}},
        {"scan_complete", {}},
        {"scan_result_view", {}},
        {"clean_start", {}},
        {"scan_start", {}},
        {"scan_cancel_result", {{"result", "interrupted"}, {"error_code", "app_exit"}, {"scan_id", "scan_3"}}},
        {"clean_interrupt", {{"interrupt_reason", "app_exit"}, {"remaining_item_count", "3"}}},
        {"app_close", {{"session_duration_ms", "2500"}}}}},
      {"end of session without a beginning", [](Harness& h) { h.tracker.EndSession(); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new harness for each row, so ids start at 1 and the clock at 1000 every time.
    Harness h;
    row.drive(h);
    Check(h.events, row.expected);
  }
}

// The callables fail in different ways: the clock throws an int, which a handler for
// std::exception alone would let through, while the ids and the sink throw runtime_error.
TEST(Tracker, FailingCallablesNeverReachTheCaller) {
  int sent = 0;
  Tracker tracker(
      {"v", "c", "s"},
      [&](const Event& e) {
        // Counted before the throw, so the total includes the lost event: scan_start,
        // scan_complete and scan_result_view make 3.
        ++sent;
        if (e.name == "scan_start") throw std::runtime_error("sink down");
      },
      []() -> uint64_t { throw 1; }, [](const std::string&) -> std::string { throw std::runtime_error("no id"); });
  // The scan is tracked even though its event was lost; otherwise the completion below would send
  // nothing.
  EXPECT_TRUE(tracker.TrackScanStart(1, 0, "scan_button"));
  tracker.TrackScanComplete(1, 0);
  EXPECT_EQ(sent, 3);  // the throwing sink lost scan_start only

  std::vector<Event> events;
  Tracker invalid_ids(
      {"v", "c", "s"}, [&](const Event& e) { events.push_back(e); }, nullptr,
      [](const std::string&) { return std::string("has blank"); });
  // The generator's id contains a blank and is replaced by "scan_unknown". With no clock, both the
  // start and the end read as 0, which gives a duration of 0.
  invalid_ids.TrackScanStart(1, 0, "scan_button");
  invalid_ids.TrackScanComplete(1, 0);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].properties.at("scan_id"), "scan_unknown");
  EXPECT_EQ(events[1].properties.at("duration_ms"), "0");

  Tracker no_sink({"v", "c", "s"}, nullptr, nullptr, nullptr);
  EXPECT_TRUE(no_sink.TrackScanStart(1, 0, "x"));
}

TEST(Tracker, ValuesAndIds) {
  EXPECT_EQ(SanitizeEventValue("a-b_c.9"), "a-b_c.9");
  EXPECT_EQ(SanitizeEventValue("é"), "unknown");
  const std::string id = MakeTrackingId("scan");
  // The prefix, a separator, 8 characters, another separator and 8 more: 22 bytes in all for
  // "scan", well under the 64-byte limit.
  ASSERT_EQ(id.size(), 4u + 1 + 8 + 1 + 8);
  EXPECT_EQ(id.substr(0, 5), "scan_");
  // A generated id must pass the sanitizer unchanged, or events would carry "unknown" in its
  // place.
  EXPECT_EQ(SanitizeEventValue(id), id);
  EXPECT_NE(MakeTrackingId("scan"), id);
  struct Row {
    const char* release;
    // Three numeric parts are needed and whatever follows the third is cut off, so
    // "6.1.0-18-amd64" gives "6.1.0" while "6.1" is rejected.
    const char* version;
  } rows[] = {{"6.1.0-18-amd64", "6.1.0"},
              {"5.10.209", "5.10.209"},
              {"6.1", "windows_unknown"},
              {"", "windows_unknown"},
              {"x.1.2", "windows_unknown"}};
  for (const Row& row : rows) EXPECT_EQ(SystemVersionFromRelease(row.release), row.version) << row.release;
  EXPECT_TRUE(IsClickEvent("retry_click"));
  EXPECT_FALSE(IsClickEvent("scan_start"));
}

// Runs `script` with `arg` as sys.argv[1] and appends its standard output to `out`. Returns the
// exit code, or -1 if the pipe or the spawn fails or a signal ends the child.
int RunPython(const std::string& script, const std::string& arg, std::string* out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {"python3", "-c", script, arg};
  // The pointers refer to the strings in `args`, which must stay alive and unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno.
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  char buf[1024];
  // The read reports the end of output only once no write end is left open, which is why the
  // parent has closed its own by now.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Tracker, RunBookkeepingAcrossTwoRuns) {
  platform::testing::TempTree tree;
  const std::u16string ini = platform::Utf8ToUtf16Lossless(tree.Path("config.ini"));
  std::vector<std::string> names;
  // One call stands for one run of the program on the shared ini file. `names` collects the events
  // of all these runs in sequence.
  auto run = [&](bool end) {
    Tracker t(
        {"v", "c", "s"}, [&](const Event& e) { names.push_back(e.name); }, nullptr, nullptr);
    t.BeginSession(ini);
    if (end) t.EndSession();
  };
  std::vector<std::string> first_launch;
  {
    Tracker t(
        {"v", "c", "s"}, [&](const Event& e) { first_launch.push_back(e.properties.at("is_first_launch")); }, nullptr,
        nullptr);
    // The tracker is destroyed without EndSession, so the file still marks the session as open.
    // The next run reports that as app_crash ahead of its app_launch.
    t.BeginSession(ini);  // never ends
  }
  run(true);  // sees the unclean end, then ends cleanly
  // The previous run ended cleanly, so this one sends no app_crash.
  run(true);
  EXPECT_EQ(first_launch, std::vector<std::string>{"true"});
  EXPECT_EQ(names, (std::vector<std::string>{"app_crash", "app_launch", "app_close", "app_launch", "app_close"}));
  std::string out;
  // A file that configparser can't parse, or one without the section or keys, raises an exception
  // and gives a non-zero exit code.
  ASSERT_EQ(RunPython(R"(
import configparser, sys
cp = configparser.ConfigParser()
with open(sys.argv[1], encoding='utf-16') as f:
    cp.read_file(f)
s = cp['SarnovelOverseasAnalytics']
print(s['session_open'], s['ever_launched'])
)",
                      tree.Path("config.ini"), &out),
            0);
  // The last run closed its session, hence 0; the launch mark stays at 1.
  EXPECT_EQ(out, "0 1\n");
}

}  // namespace
}  // namespace sarnovel::analytics
