// Whole-file XXH32 over a file in the page cache, side by side with Debian's `xxhsum -H0` on the
// same file, and the byte comparison the clean pass makes before removing a duplicate.
//
// The file is BREVALO_HASH_BENCH_FILE when set, else a 1 GiB file made once in $TMPDIR (or
// /tmp). Each benchmark reads it once before timing so both sides start from the page cache.
// Ratios to report: bytes_per_second(BM_EngineXxh32File) / bytes_per_second(BM_XxhsumFile), and
// time(BM_LargeFileScan) / time(BM_BareWalk).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/src/dup/file_compare.h"
#include "engine/src/hash/file_hash.h"
#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

extern char** environ;

namespace {

using namespace sarnovel;

constexpr int64_t kDefaultSize = int64_t{1} << 30;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Makes (once) a file of `size` pseudo-random bytes and returns its path.
std::string EnsureFile(const std::string& path, int64_t size, uint32_t seed) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size == size) return path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block = platform::testing::PatternBytes(1 << 20, seed);
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size()))
    out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), size - done)));
  return path;
}

std::string BenchFile() {
  const char* given = std::getenv("BREVALO_HASH_BENCH_FILE");
  if (given != nullptr && *given != '\0') return given;
  return EnsureFile(Folder() + "/brevalo-hash-bench-1g.bin", kDefaultSize, 1);
}

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

void WarmUp(const std::string& path) {
  uint32_t value = 0;
  hash::HashFileContent(platform::Utf8ToUtf16Lossless(path), hash::CancelWord(), &value);
}

void BM_EngineXxh32File(benchmark::State& state) {
  const std::string path = BenchFile();
  const std::u16string wide = platform::Utf8ToUtf16Lossless(path);
  WarmUp(path);
  for (auto _ : state) {
    uint32_t value = 0;
    if (!hash::HashFileContent(wide, hash::CancelWord(), &value).ok()) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * SizeOf(path));
}
BENCHMARK(BM_EngineXxh32File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// xxhsum run as a child: its process start is part of its cost, as for any user of the tool.
void BM_XxhsumFile(benchmark::State& state) {
  const std::string path = BenchFile();
  WarmUp(path);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"xxhsum", "-H0", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xxhsum", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || status != 0) state.SkipWithError("xxhsum failed");
  }
  state.SetBytesProcessed(state.iterations() * SizeOf(path));
}
BENCHMARK(BM_XxhsumFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The clean's byte-for-byte comparison of a duplicate with the member that stays (256 MiB each).
void BM_CompareBeforeRemoval(benchmark::State& state) {
  const int64_t size = int64_t{256} << 20;
  const std::string a = EnsureFile(Folder() + "/brevalo-compare-bench-a.bin", size, 2);
  const std::string b = EnsureFile(Folder() + "/brevalo-compare-bench-b.bin", size, 2);
  auto seen = [](const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return duplicate::FileSnapshot{info.st_size, platform::FileTimeFromTimespec(info.st_mtim)};
  };
  const auto seen_a = seen(a), seen_b = seen(b);
  WarmUp(a);
  WarmUp(b);
  for (auto _ : state) {
    const auto outcome = duplicate::CompareBeforeRemoval(platform::Utf8ToUtf16Lossless(a), seen_a,
                                                         platform::Utf8ToUtf16Lossless(b), seen_b, hash::CancelWord());
    if (outcome.result != duplicate::CompareResult::kIdentical) state.SkipWithError("files differ");
  }
  // Both files are read: count the bytes of the duplicate that the check clears for removal.
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CompareBeforeRemoval)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The large-file scan of a tree beside a bare walk of the same tree (the engine's walk with a
// callback that does nothing): what the scan adds to walking. The tree is
// BREVALO_SCAN_BENCH_TREE, else the duplicate benchmark's large tree when it exists.
std::string ScanTree() {
  const char* given = std::getenv("BREVALO_SCAN_BENCH_TREE");
  if (given != nullptr && *given != '\0') return given;
  return Folder() + "/brevalo-dup-bench/large";
}

void NoFile(void*, const char16_t*, int64_t, uint64_t, const char16_t*) {}

void BM_BareWalk(benchmark::State& state) {
  const std::u16string root = platform::Utf8ToUtf16Lossless(ScanTree());
  if (!sn_directory_exists(root.c_str())) return state.SkipWithError("no tree: run dup_bench.sh first");
  for (auto _ : state) {
    if (sn_enumerate_files_ex(root.c_str(), u"*", 1, 0, nullptr, nullptr, NoFile, nullptr, nullptr) != SN_OK)
      state.SkipWithError("walk failed");
  }
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_LargeFileScan(benchmark::State& state) {
  const std::u16string root = platform::Utf8ToUtf16Lossless(ScanTree());
  if (!sn_directory_exists(root.c_str())) return state.SkipWithError("no tree: run dup_bench.sh first");
  const char16_t* roots[] = {root.c_str()};
  sn_product_scan_request request{sizeof request, SN_MODE_LARGE, roots, 1, u"/nonexistent-home", u"/", 0, 0, nullptr};
  sn_product_scan* scan = nullptr;
  sn_product_scan_create(&scan);
  for (auto _ : state) {
    if (sn_product_scan_start(scan, &request) != SN_OK) state.SkipWithError("scan failed");
  }
  sn_product_scan_destroy(scan);
}
BENCHMARK(BM_LargeFileScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
