// A whole virus-database run (refresh, download over HTTPS, verify, extract, prepare, activate)
// from a loopback stand-in of the resource service, side by side in one run with
// `curl --cacert CA -o FILE URL` followed by `7zz x FILE` from the same server. Prints the best
// time of each, their ratio (tool / run: at least 0.9 is the goal), the same beside the tools
// doing the run's extra work too (md5sum and sync), the run's time split from its event log and
// the statuses the window received per MB.
//   bench_virus_db_download ARCHIVE WORK_FOLDER [ROUNDS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/online/curl_client.h"
#include "app/online/resource_codec.h"
#include "app/online/resource_service.h"
#include "app/online/testing/loopback_server.h"
#include "app/online/testing/resource_stand_in.h"
#include "app/online/testing/test_pki.h"
#include "app/virus/virus_db_downloader.h"
#include "platform/sys/child_process.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/text/utf.h"
#include "platform/win/test_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace sarnovel;
constexpr char kKey[] = "bench-key-of-28-printable-ch";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// True only if the tool started, was waited for and exited with 0, so a tool that fails stops the
// benchmark instead of giving a short time.
bool RunTool(std::vector<std::string> argv) {
  platform::ChildProcess child;
  platform::ChildSpawnOptions options;
  options.argv = std::move(argv);
  return child.Start(options) == 0 && child.Wait(-1) && child.exit_code() == 0;
}

// Milliseconds of the day of each event's last line in the log.
std::map<std::string, double> EventTimes(const std::string& log_path) {
  std::map<std::string, double> out;
  std::ifstream in(log_path);
  std::string line;
  while (std::getline(in, line)) {
    // The time stamp takes the first 23 characters: hours at 11, minutes at 14, seconds with their
    // fraction at 17. Shorter lines are skipped, which also keeps the substr calls below in range.
    if (line.size() < 23) continue;
    // For example 01:02:03.500 becomes 3600000 + 120000 + 3500 = 3723500.
    const double ms = std::stoi(line.substr(11, 2)) * 3600000.0 + std::stoi(line.substr(14, 2)) * 60000.0 +
                      std::stod(line.substr(17, 6)) * 1000.0;
    const size_t e = line.find("event=\"");
    if (e == std::string::npos) continue;
    // The 7 is the length of event=" and the name runs to the next quote. Assigning replaces an
    // earlier time of the same event.
    out[line.substr(e + 7, line.find('"', e + 7) - e - 7)] = ms;
  }
  return out;
}

// The defaults describe a run that did not succeed, so a refused start can return the result as it
// stands.
struct RunResult {
  bool ok = false;
  double seconds = 0;
  int statuses = 0;
  std::map<std::string, double> events;
};

// Runs one whole download and installation on this thread's message loop. Posted statuses reach
// the window's handler, which passes them to the downloader; the status callback then notes the
// end, and that stops the pump.
RunResult RunDownloader(const ProductFacts& facts, const std::string& work) {
  RunResult result;
  // The installed data and the old log go first, so the run starts from nothing and the log holds
  // only its events. The sync keeps earlier writes from being flushed during the measured time.
  platform::DeleteTree(work + "/data");
  ::unlink((work + "/program/virusdb-download.log").c_str());
  ::sync();
  platform::testing::TestWindow window;
  // The handler needs the downloader, which is made only later, so it goes through this pointer,
  // filled in before Start. The window and the flag are declared earlier than the downloader and
  // so outlive it.
  virus::VirusDbDownloader* current = nullptr;
  bool ended = false;
  window.SetHandler([&](platform::HWND, platform::UINT msg, platform::WPARAM,
                        platform::LPARAM lparam) -> std::optional<platform::LRESULT> {
    // Only status messages are counted and handled here; the empty result marks all others as not
    // handled.
    if (msg != virus::WM_VIRUSDB_STATUS) return std::nullopt;
    ++result.statuses;
    current->DispatchPostedStatus(reinterpret_cast<virus::VirusDbStatus*>(lparam));
    return 0;
  });
  virus::VirusDbDownloader downloader(
      virus::MakeResourceServiceClient(ResourceService::Create([facts] { return std::optional<ProductFacts>(facts); })),
      SystemEnvironment());
  current = &downloader;
  downloader.SetStatusCallback([&](const virus::VirusDbStatus& s) {
    // Ready and Failed are the two ends of a run. Every other status leaves the pump going.
    if (s.type == virus::kVirusDbReady || s.type == virus::kVirusDbFailed) {
      ended = true;
      result.ok = s.type == virus::kVirusDbReady;
      if (!result.ok) std::fprintf(stderr, "run failed: %s\n", platform::Utf16ToUtf8Lossless(s.message).c_str());
    }
  });
  const auto start = Clock::now();
  std::u16string error;
  if (!downloader.Start(window.hwnd(), error)) {
    std::fprintf(stderr, "start refused: %s\n", platform::Utf16ToUtf8Lossless(error).c_str());
    return result;
  }
  platform::testing::PumpUntil([&] { return ended; });
  // The time includes the delivery of the last status to this thread, as a window would see it.
  result.seconds = Seconds(Clock::now() - start);
  result.events = EventTimes(work + "/program/virusdb-download.log");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_virus_db_download ARCHIVE WORK_FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string archive = argv[1];
  const std::string work = argv[2];
  // Three rounds unless a number is given; zero, a negative number or text that is no number
  // becomes 1.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // The archive is read whole for its MD5 and size, which the service entry must state, and the
  // memory is given up before the rounds begin.
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  const double mb = static_cast<double>(bytes.size()) / 1e6;

  online_testing::TestCa ca;
  // The certificate covers the loopback name and address. Its authority is written to a file that
  // both curl and the program's own client are pointed at, so both sides verify the same server.
  const online_testing::CertifiedKey cert = ca.Issue({"localhost"}, {"127.0.0.1"});
  const std::string ca_file = work + "/bench-ca.pem";
  if (!cert.certificate || !ca.WriteCertificate(ca_file)) return 1;
  online_testing::LoopbackServer server(&cert);
  if (!server.ok()) return 1;
  online_testing::Reply reply;
  reply.file = archive;
  reply.ranges = true;
  server.Static("/virusdb.7z", reply);
  online_testing::ResourceStandIn stand_in(server, "/svc/", kKey);
  const std::string url = server.Url("/virusdb.7z");
  // The entry names the same URL that curl fetches, so both sides download one file from one
  // server.
  stand_in.SetEntry({url, CngMd5Hex(bytes, false), "virusdb.7z", static_cast<int64_t>(bytes.size())});
  bytes.clear();
  bytes.shrink_to_fit();
  async_http_client::SetProcessCaFile(ca_file);

  ::mkdir((work + "/program").c_str(), 0700);
  platform::FolderInputs inputs;
  // RunDownloader builds the log and data paths from the work folder itself, so these subfolder
  // names must match the ones used there.
  inputs.program_folder = work + "/program";
  inputs.xdg_data_home = work + "/data";
  inputs.home = work;
  // Has to stay alive through all rounds, because the downloader finds its folders through it.
  const platform::testing::ScopedFolders folders(inputs);
  ProductFacts facts;
  facts.machine_code = u"0123456789ABCDEF0123456789ABCDEF";
  facts.version = u"2.0.5";
  facts.resource_base_url = platform::Utf8ToUtf16Lossless(stand_in.BaseUrl());
  facts.resource_service_key = platform::Utf8ToUtf16Lossless(kKey);

  double best_tool = 1e9;
  double best_same_work = 1e9;
  RunResult best;
  // The default of 0 seconds could never be beaten, so a huge value lets the first round become
  // the best.
  best.seconds = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // Leftovers of an earlier run are removed and flushed before the clock starts, so their cost
    // does not count against the tools.
    platform::DeleteTree(work + "/curl-out");
    ::unlink((work + "/curl.7z").c_str());
    ::sync();
    auto start = Clock::now();
    if (!RunTool({"/usr/bin/curl", "-sS", "--cacert", ca_file, "-o", work + "/curl.7z", url}) ||
        !RunTool({"/usr/bin/7zz", "x", work + "/curl.7z", "-o" + work + "/curl-out", "-y"})) {
      std::fprintf(stderr, "curl or 7zz failed\n");
      return 1;
    }
    const double tool = Seconds(Clock::now() - start);
    // The same work as the run: the archive's MD5 checked and the result made durable.
    start = Clock::now();
    if (!RunTool({"/usr/bin/md5sum", work + "/curl.7z"})) return 1;
    ::sync();
    // The checksum and the sync are timed apart and added, so one round gives both the plain and
    // the like-for-like figure.
    const double same_work = tool + Seconds(Clock::now() - start);
    // The tools' files go before the downloader runs, outside both measured times.
    platform::DeleteTree(work + "/curl-out");
    ::unlink((work + "/curl.7z").c_str());
    const RunResult run = RunDownloader(facts, work);
    if (!run.ok) return 1;
    std::printf("round %d: curl + 7zz x %.3f s (with md5sum and sync %.3f s), downloader run %.3f s (%d statuses)\n",
                round + 1, tool, same_work, run.seconds, run.statuses);
    best_tool = std::min(best_tool, tool);
    best_same_work = std::min(best_same_work, same_work);
    // Keeps the whole result, so the split and the status count printed below belong to the same
    // run as the best time.
    if (run.seconds < best.seconds) best = run;
  }
  auto& e = best.events;
  // Event times are in milliseconds, the split in seconds: from 1000 to 3500 gives 2.5. Each span
  // starts at the event that ended the one before, so together they cover the time from
  // start.requested to database.ready.
  auto span = [&](const char* from, const char* to) { return (e[to] - e[from]) / 1000.0; };
  // The tool's time is the numerator, so 9 s beside a run of 10 s gives 0.90, and a higher ratio
  // means a faster downloader. The two bests may come from different rounds.
  std::printf("best: curl + 7zz x %.3f s, downloader run %.3f s, ratio %.2f (goal >= 0.9)\n", best_tool, best.seconds,
              best_tool / best.seconds);
  std::printf("beside curl + 7zz x + md5sum + sync %.3f s: ratio %.2f\n", best_same_work,
              best_same_work / best.seconds);
  std::printf("split: refresh %.3f s, download+verify %.3f s, extract %.3f s, prepare %.3f s, activate %.3f s\n",
              span("start.requested", "download.started"), span("download.started", "download.completed"),
              span("download.completed", "install.staging_validated"),
              span("install.staging_validated", "install.prepared"), span("install.prepared", "database.ready"));
  std::printf("statuses posted: %d for %.1f MB (%.3f per MB)\n", best.statuses, mb, best.statuses / mb);
  return 0;
}
