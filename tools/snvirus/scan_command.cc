// snvirus scan: one scan through the real virus session, with the caller's thread as its UI
// thread (a queue of tasks drained in a loop).
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "app/virus/native_virus_session.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

using platform::Utf16ToUtf8Lossless;
using platform::Utf8ToUtf16Lossless;
using virus::NativeVirusState;

// The UI thread of this program: tasks posted by the session run here, in order.
class TaskLoop {
 public:
  sessions::UiTaskPoster Poster() {
    return [this](sessions::UiTask task) {
      if (!task) return false;
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(task));
      cv_.notify_all();
      return true;
    };
  }
  sessions::UiWake Wake() {
    return [this] {
      cv_.notify_all();
      return true;
    };
  }
  // Runs tasks until `done` holds; looks at the cancel flag every 100 ms.
  template <typename Done, typename OnCancel>
  void RunUntil(Done done, OnCancel on_cancel) {
    bool cancel_seen = false;
    while (!done()) {
      sessions::UiTask task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue_.empty(); });
        if (queue_.empty()) {
          if (g_cancel.load() && !cancel_seen) {
            cancel_seen = true;
            lock.unlock();
            on_cancel();
          }
          continue;
        }
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<sessions::UiTask> queue_;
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

int Usage() {
  std::fprintf(stderr,
               "usage: snvirus scan [--remove] [--stall-ms N] [--database DIR] [--certs DIR] [--worker PATH] "
               "ROOT...\n");
  return 2;
}

}  // namespace

int Scan(const std::vector<std::string>& args) {
  bool remove = false;
  virus::NativeVirusWorkerConfig config;
  const std::string program = platform::ProgramFolder();
  config.workerExecutable = Utf8ToUtf16Lossless(program + "/VirusWorker/Sarnovel.VirusWorker.Native");
  config.certsDir = Utf8ToUtf16Lossless(program + "/VirusWorker/certs");
  config.databaseDir = virus::ResolveActiveVirusDbDir(virus::GetLegacyVirusDbDir());
  std::vector<std::u16string> roots;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--remove") {
      remove = true;
    } else if (a == "--stall-ms" && has_value) {
      config.stallTimeoutMs = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else if (a == "--database" && has_value) {
      config.databaseDir = Utf8ToUtf16Lossless(args[++i]);
    } else if (a == "--certs" && has_value) {
      config.certsDir = Utf8ToUtf16Lossless(args[++i]);
    } else if (a == "--worker" && has_value) {
      config.workerExecutable = Utf8ToUtf16Lossless(args[++i]);
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      roots.push_back(Utf8ToUtf16Lossless(a));
    }
  }
  if (roots.empty()) return Usage();
  if (config.databaseDir.empty()) {
    std::fprintf(stderr, "snvirus: no usable virus database (install one with db-install, or give --database)\n");
    return 1;
  }

  TaskLoop loop;
  virus::NativeVirusSession session(loop.Poster(), config, loop.Wake());
  virus::NativeVirusUpdate last;
  bool ended = false;
  if (!session.StartEngine([&](const virus::NativeVirusUpdate& u) {
        last = u;
        ended = u.state != NativeVirusState::Initializing;
      })) {
    return 1;
  }
  loop.RunUntil([&] { return ended; }, [&] { session.Shutdown(); });
  if (last.state != NativeVirusState::Ready) {
    std::fprintf(stderr, "snvirus: worker not ready: %s %s\n", Utf16ToUtf8Lossless(last.errorCode).c_str(),
                 Utf16ToUtf8Lossless(last.errorMessage).c_str());
    return 1;
  }
  ended = false;
  if (!session.StartScan(roots, [&](const virus::NativeVirusUpdate& u) {
        last = u;
        ended = u.state != NativeVirusState::Scanning;
      })) {
    std::fprintf(stderr, "snvirus: the scan could not be started\n");
    return 1;
  }
  loop.RunUntil([&] { return ended; }, [&] { session.CancelScan(); });

  const std::vector<virus::NativeVirusThreat> threats = session.GetThreats();
  for (const virus::NativeVirusThreat& t : threats) {
    std::printf("threat\t%s\t%s\t%llu\n", Utf16ToUtf8Lossless(t.threatName).c_str(),
                Utf16ToUtf8Lossless(t.path).c_str(), static_cast<unsigned long long>(t.sizeBytes));
  }
  std::printf("not scanned: %llu\n", static_cast<unsigned long long>(last.notScannedCount));
  std::printf("state: %s, %llu files, %llu threats", StateName(last.state),
              static_cast<unsigned long long>(last.scannedFiles), static_cast<unsigned long long>(last.threatCount));
  if (!last.errorCode.empty()) {
    std::printf(", %s: %s", Utf16ToUtf8Lossless(last.errorCode).c_str(),
                Utf16ToUtf8Lossless(last.errorMessage).c_str());
  }
  std::printf("\n");

  int code = last.state == NativeVirusState::Completed ? 0 : 1;
  if (code == 0 && remove && !threats.empty()) {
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
      if (clean.failed > 0) std::printf(", %s", Utf16ToUtf8Lossless(clean.lastError).c_str());
      std::printf("\n");
      if (clean.state != virus::NativeVirusCleanState::Completed) code = 1;
    }
  }
  session.Shutdown();
  return code;
}

}  // namespace sarnovel::snvirus
