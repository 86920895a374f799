// What a run writes to the diagnostic event log, and the store's generations across installs.
#include <gtest/gtest.h>

#include <sstream>

#include "app/virus/testing/virus_db_downloader_test_support.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_store.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;

// "event key1 key2 ..." for each line of the downloader's own events (the extraction's
// "extract." events are left out).
std::vector<std::string> EventsWithKeys(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    // rfind with position 0 looks for a match at the very start only, so this is a starts-with
    // test that does not scan the rest of a long line.
    if (e.rfind("extract.", 0) == 0) continue;
    std::istringstream in(e);
    std::string word, line;
    in >> line;
    // Values are cut at white space too, so a word without "=" is the tail of a value and is
    // dropped. Bracketed diagnostics inside an error value do contain "=" and would come out as
    // keys, such as "[curl_code".
    while (in >> word) {
      const size_t eq = word.find('=');
      // Cut at the first "=", so a key with an empty value ("local_tag=") still counts as present.
      if (eq != std::string::npos) line += " " + word.substr(0, eq);
    }
    out.push_back(line);
  }
  return out;
}

// Returns the whole lines, values included, in logged order. The prefix is not bounded by a word
// end, so "download" would match every download event.
std::vector<std::string> Matching(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

// Each of these groups begins with a space so that it can be appended straight to an event name or
// another group.
const std::string kProxy = " proxy_env_http proxy_env_https proxy_env_all proxy_env_no";
const std::string kScheme = " source_scheme effective_scheme scheme_upgraded all_speed_available";
const std::string kLocalFile = " local_file_present local_bytes";

using DownloaderLogTest = DownloaderFixture;

TEST_F(DownloaderLogTest, ASuccessfulRunLogsEveryStepInOrder) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  MakeDownloader();
  downloader_->SetSessionsShutdownCallback([] { return true; });
  // Pairs of bytes received and total. The second, 50 of 1000, opens no new tenth, so these four
  // reports must give three progress lines.
  script_->progress_script = {{0, 1000}, {50, 1000}, {500, 1000}, {1000, 1000}};
  ASSERT_TRUE(RunToEnd());
  // The sequence leaves out the Downloading statuses, so the scripted progress does not show here.
  ASSERT_EQ(Sequence(), (std::vector<std::string>{"Checking", "Installing", "Ready"}));
  // Compared as a whole: an event or key that is added, lost or moved fails the test. Only the
  // values are left out, since times and paths differ from run to run; the fixed ones are checked
  // further down.
  const std::vector<std::string> expected = {
      "downloader.created runtime primary_log fallback_log database active_database legacy_database",
      "start.requested runtime log active_database update_database local_main",
      "staging.discarded database",
      "refresh.started mark attempt" + kProxy,
      "refresh.completed attempt elapsed_ms resource_count",
      "resource.selected mark file_name file_size file_md5 tag" + kScheme,
      "local.inspected active_database update_database main_ready manifest needs_update local_md5 local_tag",
      "download.started mark attempt expected_bytes" + kScheme + kProxy + " staging",
      "download.progress current total percent",
      "download.progress current total percent",
      "download.progress current total percent",
      "download.completed attempt elapsed_ms expected_bytes" + kLocalFile + kScheme + " local_file",
      "install.staging_validated main_ready",
      "install.prepared generation",
      "sessions.shutdown_requested",
      "sessions.shutdown_completed",
      "install.promoted database generation",
      "manifest.committed file_md5 tag file_name",
      "archive.cleanup_completed archive removed_with_staging",
      "database.ready database",
  };
  const std::vector<std::string> events = Events();
  EXPECT_EQ(EventsWithKeys(events), expected);
  // 0 and 5 percent share the first tenth.
  EXPECT_EQ(Matching(events, "download.progress"),
            (std::vector<std::string>{"download.progress current=0 total=1000 percent=0",
                                      "download.progress current=500 total=1000 percent=50",
                                      "download.progress current=1000 total=1000 percent=100"}));
  // Resolved after the run, because the folder is known only once the generation is active. The
  // ready event must name this folder, not the store root.
  const std::string generation = N(ResolveActiveVirusDbDirIn(W(Root()), u""));
  EXPECT_EQ(Matching(events, "database.ready"), (std::vector<std::string>{"database.ready database=" + generation}));
  // Nothing was installed before, so the active folder, MD5 and tag are logged empty and an update
  // is due.
  EXPECT_EQ(Matching(events, "local.inspected"),
            (std::vector<std::string>{"local.inspected active_database= update_database=" + Root() +
                                      " main_ready=false manifest=false needs_update=true local_md5= local_tag="}));
  EXPECT_EQ(Matching(events, "manifest.committed"),
            (std::vector<std::string>{"manifest.committed file_md5=" + LastAnnouncedMd5() +
                                      " tag=virusdb-test file_name=db1.7z"}));
}

TEST_F(DownloaderLogTest, ProgressWithoutATotalLogsOnceWithoutPercent) {
  Announce(MakeArchive("db1.7z", "signatures one"));
  MakeDownloader();
  // A total of 0 means the size is unknown: there is no percentage to step through, so only the
  // first report is logged and the percent key is absent.
  script_->progress_script = {{10, 0}, {20, 0}, {30, 0}};
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Matching(Events(), "download.progress"),
            (std::vector<std::string>{"download.progress current=10 total=0"}));
}

TEST_F(DownloaderLogTest, AFailedDownloadLogsItsDiagnostics) {
  const std::string served = Announce(MakeArchive("db1.7z", "signatures one"));
  online_testing::Reply missing;
  missing.status = 404;
  // Replaces the archive just announced at the same path. The resource list still offers it, so
  // the refresh succeeds and only the download fails.
  server_->Static(served, missing);
  ASSERT_TRUE(RunToEnd());
  const std::vector<std::string> events = Events();
  const std::vector<std::string> with_keys = EventsWithKeys(events);
  // Guards the index below: size() is unsigned, so with fewer than two events size() - 2 would
  // wrap round.
  ASSERT_GE(with_keys.size(), 2u);
  // The status carries the short error text, while the log line checked below also has the
  // bracketed curl details.
  ASSERT_EQ(Sequence(), (std::vector<std::string>{"Checking", "Failed: -5;资源文件下载失败(HTTP 404)"}));
  EXPECT_EQ(with_keys[with_keys.size() - 2],
            "download.started mark attempt expected_bytes" + kScheme + kProxy + " staging");
  // The error keeps its diagnostics in the log (values are not quoted).
  const std::string failed = events.back();
  // Only the beginning is compared up to elapsed_ms, whose value changes with each run; the search
  // below picks up after it.
  EXPECT_EQ(failed.rfind("download.failed attempt=1 elapsed_ms=", 0), 0u) << failed;
  // The expected size is that of the real archive, though none of it arrived: the local file
  // exists with 0 bytes.
  EXPECT_NE(failed.find(" expected_bytes=" + std::to_string(TempTree::Read(tree_.Path("archives/db1.7z")).size()) +
                        " local_file_present=true local_bytes=0 source_scheme=https effective_scheme=https "
                        "scheme_upgraded=false all_speed_available=false error=-5;资源文件下载失败(HTTP 404) "
                        "[curl_code=0 http_status=404 attempt=1 resume_offset=0] local_file=" +
                        Root() + "/.staging/db1.7z"),
            std::string::npos)
      << failed;
}

TEST_F(DownloaderLogTest, ThreeInstallsKeepThePreviousOneAsBackup) {
  std::vector<std::string> generations;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "db" + std::to_string(i) + ".7z";
    // New content each time gives a new MD5, so no run finds the installed database current and
    // skips the install.
    Announce(MakeArchive(name, "signatures " + std::to_string(i)));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(Sequence(), (std::vector<std::string>{"Checking", "Installing", "Ready"}));
    const std::u16string active = ResolveActiveVirusDbDirIn(W(Root()), u"");
    ASSERT_FALSE(active.empty());
    EXPECT_EQ(TempTree::Read(N(active) + "/main.cvd"), "signatures " + std::to_string(i));
    // Keeps the folder name without its path, which is the form the pointer files are compared in.
    generations.push_back(N(active).substr(N(active).rfind('/') + 1));
    std::u16string current, backup;
    ASSERT_TRUE(ReadGenerationPointer(W(Root()), u"current.generation", current));
    EXPECT_EQ(N(current), generations.back());
    // The first install replaces nothing, so there is no backup pointer to read yet.
    if (i == 1) {
      EXPECT_FALSE(ReadGenerationPointer(W(Root()), u"current.generation.bak", backup));
    } else {
      ASSERT_TRUE(ReadGenerationPointer(W(Root()), u"current.generation.bak", backup));
      // The backup is the generation of the run before: in run 3 this is generations[1], the
      // second install.
      EXPECT_EQ(N(backup), generations[i - 2]);
    }
  }
  // After run 3 the current pointer names generations[2] and the backup generations[1]. No pointer
  // names generations[0] any more, so its folder must be gone.
  EXPECT_EQ(ListNames(Root() + "/.versions"), (std::vector<std::string>{generations[1], generations[2]}))
      << "the third install prunes the first";
}

}  // namespace
}  // namespace sarnovel::virus
