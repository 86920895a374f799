// One run per round, side by side: `7zz x ARCHIVE` followed by sync(2), and a whole install
// (reset, extract, prepare, activate) into a fresh store on the same file system. Prints the
// best time of each, their ratio (tool / install: at least 0.9 is the goal) and the share of
// the install spent in fsync.
//   bench_virus_db_install ARCHIVE WORK_FOLDER [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/virus/archive_extraction.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/child_process.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/text/utf.h"

namespace {

using Clock = std::chrono::steady_clock;
using sarnovel::platform::Utf8ToUtf16Lossless;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The real operations, with the time spent flushing added up.
class TimedOps : public sarnovel::virus::VirusDbFileOps {
 public:
  uint32_t SyncFile(const std::string& path) override {
    // The base class is named in the call, because a plain SyncFile here would call this override
    // again without end.
    return Timed([&] { return VirusDbFileOps::SyncFile(path); });
  }
  uint32_t SyncFolder(const std::string& path) override {
    return Timed([&] { return VirusDbFileOps::SyncFolder(path); });
  }
  // Grows over every flush until main sets it back to zero at the start of each install.
  Clock::duration sync_time{};

 private:
  // Adds the time whether or not the flush succeeded, and passes its result on unchanged, so the
  // install behaves as it would without the timing.
  template <typename F>
  uint32_t Timed(F f) {
    const auto start = Clock::now();
    const uint32_t e = f();
    sync_time += Clock::now() - start;
    return e;
  }
};

// The sync is part of the measured work: without it the tool could finish with its output still in
// memory, while the install flushes its files.
bool BareTool(const std::string& archive, const std::string& out) {
  sarnovel::platform::ChildProcess child;
  sarnovel::platform::ChildSpawnOptions options;
  options.argv = {"/usr/bin/7zz", "x", archive, "-o" + out, "-y"};
  if (child.Start(options) != 0 || !child.Wait(-1) || child.exit_code() != 0) return false;
  ::sync();
  return true;
}

// The steps run in order and the first failure ends the chain. All of them get the same ops,
// extraction through its options, so each can add its flushes to the total.
bool Install(const std::string& archive, const std::string& root, TimedOps& ops) {
  using namespace sarnovel::virus;
  const std::u16string r = Utf8ToUtf16Lossless(root);
  uint32_t code = 0;
  std::u16string error, generation;
  ExtractOptions extract;
  extract.file_ops = &ops;
  // The comma expression drops what HoistMainCvd returns, so that step cannot stop the install.
  // Prepare fills in generation, which Activate then takes, so these two cannot change places.
  const bool ok = ResetVirusDbStaging(r, code, ops) &&
                  ExtractArchiveWith7Zip(Utf8ToUtf16Lossless(archive), r + u"/.staging", nullptr, error, extract) &&
                  (HoistMainCvd(r + u"/.staging", ops), true) &&
                  PrepareVirusDbGeneration(r, {"md5", "bench", "bench.7z"}, generation, error, ops) &&
                  ActivateVirusDbGeneration(r, generation, error, ops);
  if (!ok) std::fprintf(stderr, "install failed: %s\n", sarnovel::platform::Utf16ToUtf8Lossless(error).c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_virus_db_install ARCHIVE WORK_FOLDER [ROUNDS]\n");
    return 2;
  }
  const std::string archive = argv[1];
  const std::string work = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  TimedOps ops;
  double best_tool = 1e9, best_install = 1e9, best_share = 0;
  for (int round = 0; round < rounds; ++round) {
    // Both outputs are removed so that neither side finds files of an earlier round, and the sync
    // settles the deletions before the clock starts.
    sarnovel::platform::DeleteTree(work + "/tool-out");
    sarnovel::platform::DeleteTree(work + "/store");
    ::sync();
    auto start = Clock::now();
    if (!BareTool(archive, work + "/tool-out")) return 1;
    const double tool = Seconds(Clock::now() - start);
    // The tool's copy is deleted and flushed between the two measurements, so the install does not
    // pay for it.
    sarnovel::platform::DeleteTree(work + "/tool-out");
    ::sync();
    // The same ops object serves every round, so without this reset the flush time would include
    // the rounds before.
    ops.sync_time = {};
    start = Clock::now();
    if (!Install(archive, work + "/store", ops)) return 1;
    const double install = Seconds(Clock::now() - start);
    std::printf("round %d: 7zz x + sync %.3f s, install %.3f s (fsync %.3f s)\n", round + 1, tool, install,
                Seconds(ops.sync_time));
    best_tool = std::min(best_tool, tool);
    // The share is stored together with the time it belongs to: 0.5 s of flushing in a best
    // install of 2 s prints as 25.0%, whatever the other rounds spent.
    if (install < best_install) {
      best_install = install;
      best_share = Seconds(ops.sync_time) / install;
    }
  }
  std::printf("best: 7zz x + sync %.3f s, install %.3f s, ratio %.2f (goal >= 0.9), fsync share %.1f%%\n", best_tool,
              best_install, best_tool / best_install, best_share * 100);
  return 0;
}
