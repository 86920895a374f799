// snvirus scan: one scan through the real virus session, with the caller's thread as its UI
// thread (its message queue drained in a loop).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/virus/native_virus_file_remover.h"
#include "app/virus/native_virus_session.h"
#include "app/virus/virus_db_store.h"
#include "platform/fs/scan_root.h"
#include "platform/os/open_file_limit.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/window.h"
#include "tools/common/arg_reader.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/progress_line.h"
#include "tools/common/root_check.h"
#include "tools/common/scan_failed.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

using platform::Utf16ToUtf8Lossless;
using platform::Utf8ToUtf16Lossless;
using virus::NativeVirusState;

// The UI thread of this program: the session's tasks run here, in order, through the one UI
// task queue over this thread's message queue.
class TaskLoop {
 public:
  TaskLoop() : queue_(ThisThreadsQueue(), kRunTasks) {}

  sessions::UiTaskPoster Poster() {
    return [this](sessions::UiTask task) { return queue_.Post(std::move(task)) != 0; };
  }
  sessions::UiWake Wake() {
    return [this] { return queue_.Wake() || !queue_.IsClosed(); };
  }
  // Runs tasks until `done` holds; looks at the interrupt flag at least every 100 ms.
  template <typename Done, typename OnCancel>
  void RunUntil(Done done, OnCancel on_cancel) {
    bool cancel_seen = false;
    while (!done()) {
      platform::MSG m;
      if (platform::PeekMessageW(&m, nullptr, 0, 0, platform::PM_REMOVE)) {
        if (m.message == kRunTasks && m.hwnd == nullptr) queue_.RunPending();
        continue;
      }
      pollfd wake{platform::GetQueueWakeFd(), POLLIN, 0};
      ::poll(&wake, 1, 100);
      if (tools::Interrupted() && !cancel_seen) {
        cancel_seen = true;
        on_cancel();
      }
    }
  }

 private:
  static constexpr platform::UINT kRunTasks = platform::WM_APP + 0x51;

  // Makes sure this thread has its message queue before the task queue posts to it.
  static platform::DWORD ThisThreadsQueue() {
    platform::MSG m;
    platform::PeekMessageW(&m, nullptr, 0, 0, platform::PM_NOREMOVE);
    return platform::GetCurrentThreadId();
  }

  platform::UiTaskQueue queue_;
};

const char* StateName(NativeVirusState s) {
  switch (s) {
    case NativeVirusState::Idle:
      return "Idle";
    case NativeVirusState::Initializing:
      return "Initializing";
    case NativeVirusState::Ready:
      return "Ready";
    case NativeVirusState::Scanning:
      return "Scanning";
    case NativeVirusState::Completed:
      return "Completed";
    case NativeVirusState::Cancelled:
      return "Cancelled";
    case NativeVirusState::Failed:
      return "Failed";
  }
  return "Unknown";
}

int Usage(const std::string& error) {
  std::fprintf(stderr,
               "snvirus scan: %s\nusage: snvirus scan [--remove] [--stall-ms N] [--database DIR] [--certs DIR] "
               "[--worker PATH] ROOT...\n",
               error.c_str());
  return tools::kExitUsage;
}

// The worker gets absolute paths only (it runs in its own folder): a relative one given here is
// taken against the current folder.
std::u16string AbsoluteArgument(const std::string& path) {
  return Utf8ToUtf16Lossless(platform::LexicalAbsolutePath(path));
}

}  // namespace

int Scan(const Environment& env, const std::vector<std::string>& args) {
  // Its own folder comes from /proc, and so does every way to start the worker and load its
  // engine: without it nothing of a scan or a removal can run.
  const std::string program = platform::ProgramFolder();
  if (program.empty()) {
    std::fprintf(stderr, "snvirus: %s\n", tools::kNoOwnFolder);
    return tools::kExitUsage;
  }
  bool remove = false;
  virus::NativeVirusWorkerConfig config;
  config.workerExecutable = Utf8ToUtf16Lossless(program + "/VirusWorker/Sarnovel.VirusWorker.Native");
  config.certsDir = Utf8ToUtf16Lossless(program + "/VirusWorker/certs");
  bool database_given = false;
  std::vector<std::string> given_roots;
  tools::ArgReader reader(args);
  std::string value;
  std::string error;
  while (reader.Next()) {
    const std::string& a = reader.arg();
    if (a == "--remove") {
      if (!reader.Flag(&error)) return Usage(error);
      remove = true;
    } else if (a == "--stall-ms") {
      if (!reader.Value(&value, &error)) return Usage(error);
      config.stallTimeoutMs = std::strtoull(value.c_str(), nullptr, 10);
    } else if (a == "--database") {
      if (!reader.Value(&value, &error)) return Usage(error);
      config.databaseDir = AbsoluteArgument(value);
      database_given = true;
    } else if (a == "--certs") {
      if (!reader.Value(&value, &error)) return Usage(error);
      config.certsDir = AbsoluteArgument(value);
    } else if (a == "--worker") {
      if (!reader.Value(&value, &error)) return Usage(error);
      config.workerExecutable = AbsoluteArgument(value);
    } else if (reader.IsOption()) {
      return Usage("unknown option: " + tools::Printable(a));
    } else {
      given_roots.push_back(a);
    }
  }
  if (given_roots.empty()) return Usage("no folder to scan");

  const std::string worker = Utf16ToUtf8Lossless(config.workerExecutable);
  struct stat st;
  if (::stat(worker.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(worker.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "snvirus: no worker program at %s (give --worker PATH)\n", tools::Printable(worker).c_str());
    return tools::kExitUsage;
  }
  if (!database_given) {
    config.databaseDir = virus::ResolveActiveVirusDbDir(env, virus::GetLegacyVirusDbDir(env));
  }
  if (config.databaseDir.empty()) {
    std::fprintf(stderr, "snvirus: %s\n", NoDatabaseMessage(env).c_str());
    return tools::kExitUsage;
  }
  const std::string database = Utf16ToUtf8Lossless(config.databaseDir);
  std::string unused;
  const std::string database_problem = tools::RootProblem(database, &unused);
  if (!database_problem.empty()) {
    std::fprintf(stderr, "snvirus: virus database %s: %s\n", tools::Printable(database).c_str(),
                 database_problem.c_str());
    return tools::kExitUsage;
  }

  const std::optional<platform::DescriptorRoom> at_start = platform::ShortOfDescriptors();
  const tools::CheckedRoots checked = tools::CheckScanRoots("snvirus", given_roots, stderr);
  if (checked.short_of_descriptors) {
    tools::SayRootsShortOfDescriptors(stderr, "snvirus", at_start);
    return tools::kExitPartial;
  }
  if (checked.kept.empty()) return tools::kExitUsage;
  // The worker reports paths below the roots it is given: the real paths, so they are absolute.
  std::vector<std::u16string> roots;
  for (const std::string& root : checked.resolved) roots.push_back(Utf8ToUtf16Lossless(root));

  TaskLoop loop;
  virus::NativeVirusSession session(loop.Poster(), config, loop.Wake());
  virus::NativeVirusUpdate last;
  bool ended = false;
  if (!session.StartEngine([&](const virus::NativeVirusUpdate& u) {
        last = u;
        ended = u.state != NativeVirusState::Initializing;
      })) {
    std::fprintf(stderr, "snvirus: the worker %s could not be started\n", tools::Printable(worker).c_str());
    return tools::kExitUsage;
  }
  // Shutdown closes the session's updates and waits for it: nothing reports an end after it.
  loop.RunUntil([&] { return ended; },
                [&] {
                  session.Shutdown();
                  ended = true;
                });
  if (tools::Interrupted()) {
    // Stopped while the database loaded (with a full database that takes a while): nothing
    // was scanned, and the summary says so.
    std::printf("not scanned: 0\nstate: Cancelled, 0 files, 0 threats\n");
    std::fflush(stdout);
    tools::SayInterrupted(stderr, "snvirus");
    return tools::kExitInterrupted;
  }
  if (last.state != NativeVirusState::Ready) {
    // Most often the database: it did not load.
    std::fprintf(stderr, "snvirus: worker not ready with the database %s: %s %s\n", tools::Printable(database).c_str(),
                 tools::Printable(last.errorCode).c_str(), tools::Printable(last.errorMessage).c_str());
    return tools::kExitUsage;
  }
  ended = false;
  // A long scan shows it is alive: files and threats so far, on a terminal only.
  tools::ProgressLine progress(stderr);
  if (!session.StartScan(roots, [&](const virus::NativeVirusUpdate& u) {
        last = u;
        ended = u.state != NativeVirusState::Scanning;
        if (!ended && progress.active()) {
          char counts[64];
          std::snprintf(counts, sizeof counts, "%llu files, %llu threats ",
                        static_cast<unsigned long long>(u.scannedFiles),
                        static_cast<unsigned long long>(u.threatCount));
          progress.Show(counts + Utf16ToUtf8Lossless(u.currentPath));
        }
      })) {
    std::fprintf(stderr, "snvirus: the scan could not be started\n");
    return tools::kExitPartial;
  }
  loop.RunUntil([&] { return ended; }, [&] { session.CancelScan(); });
  progress.Clear();

  const std::vector<virus::NativeVirusThreat> threats = session.GetThreats();
  for (const virus::NativeVirusThreat& t : threats) {
    // A name that is not UTF-8 is named by its own bytes, found as the removal finds it: its
    // display form may be the name of another, clean file.
    const std::u16string found = virus::FindThreatFile(t.path, t.file);
    std::printf("threat\t%s\t%s\t%llu\n", tools::Printable(t.threatName).c_str(),
                tools::Printable(found.empty() ? t.path : found).c_str(), static_cast<unsigned long long>(t.sizeBytes));
  }
  std::printf("not scanned: %llu\n", static_cast<unsigned long long>(last.notScannedCount));
  std::printf("state: %s, %llu files, %llu threats", StateName(last.state),
              static_cast<unsigned long long>(last.scannedFiles), static_cast<unsigned long long>(last.threatCount));
  if (!last.errorCode.empty()) {
    std::printf(", %s: %s", tools::Printable(last.errorCode).c_str(), tools::Printable(last.errorMessage).c_str());
  }
  std::printf("\n");

  int code = tools::kExitDone;
  if (tools::Interrupted()) {
    if (last.state == NativeVirusState::Cancelled) {
      std::fflush(stdout);
      tools::SayInterrupted(stderr, "snvirus");
    }
    code = tools::kExitInterrupted;
  } else if (!threats.empty()) {
    code = tools::kExitFound;  // as clamscan: a threat outweighs files that were not scanned
  } else if (last.state != NativeVirusState::Completed || last.notScannedCount > 0 || checked.dropped) {
    code = tools::kExitPartial;
  }
  if (last.state == NativeVirusState::Completed && remove && !threats.empty()) {
    std::vector<uint64_t> indexes;
    for (const auto& t : threats) indexes.push_back(t.index);
    virus::NativeVirusCleanUpdate clean;
    bool clean_ended = false;
    if (session.RemoveThreats(indexes, [&](const virus::NativeVirusCleanUpdate& u) {
          clean = u;
          clean_ended = u.state != virus::NativeVirusCleanState::Running;
        })) {
      loop.RunUntil([&] { return clean_ended; }, [&] { session.CancelClean(); });
      std::printf("removed %llu of %llu", static_cast<unsigned long long>(clean.removed),
                  static_cast<unsigned long long>(clean.total));
      if (clean.failed > 0) std::printf(", %s", tools::Printable(clean.lastError).c_str());
      std::printf("\n");
      std::fflush(stdout);
      // The record's text is the plain failure; the session tells which threats it could not
      // even find for their look-alike names.
      for (const uint64_t index : session.SearchCutOffThreats()) {
        const auto threat = std::find_if(threats.begin(), threats.end(),
                                         [&](const virus::NativeVirusThreat& t) { return t.index == index; });
        if (threat == threats.end()) continue;
        std::fprintf(stderr, "snvirus: %s was not removed: its folders have too many look-alike names to search\n",
                     tools::Printable(threat->path).c_str());
      }
      if (clean.state != virus::NativeVirusCleanState::Completed) {
        code = tools::Interrupted() ? tools::kExitInterrupted : tools::kExitPartial;
      }
    }
  }
  session.Shutdown();
  return code;
}

}  // namespace sarnovel::snvirus
