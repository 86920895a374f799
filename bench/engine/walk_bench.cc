// Files enumerated per second by the engine's walk and the virus worker's walk, beside find(1)
// on the same warm tree. BREVALO_BENCH_WALK_TREE names the tree (make_tree.py walk).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "sarnovel_core.h"
#include "virus_worker/scan/posix_file_walker.h"

namespace {

struct Tally {
  uint64_t files = 0;
  int64_t bytes = 0;
  uint64_t latest = 0;
};

// Does what find's -printf does with each file: read its size and time.
void Count(void* context, const char16_t*, int64_t size, uint64_t modified, const char16_t*) {
  auto* tally = static_cast<Tally*>(context);
  ++tally->files;
  tally->bytes += size;
  if (modified > tally->latest) tally->latest = modified;
}

// Runs `walk(root, &files)` once per iteration over the benchmark's tree; false fails the run.
template <typename Walk>
void RunWalk(benchmark::State& state, Walk walk) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_WALK_TREE");
  if (tree.empty()) {
    state.SkipWithError("BREVALO_BENCH_WALK_TREE is not set");
    return;
  }
  const std::u16string root = brevalo::bench::Widen(tree);
  uint64_t files = 0;
  for (auto _ : state) {
    if (!walk(root, &files)) {
      state.SkipWithError("walk failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(files));
}

void BM_EngineWalk(benchmark::State& state) {
  RunWalk(state, [](const std::u16string& root, uint64_t* files) {
    Tally tally;
    if (sn_enumerate_files(root.c_str(), u"*", 1, Count, &tally, nullptr) != SN_OK) return false;
    benchmark::DoNotOptimize(tally);
    *files += tally.files;
    return true;
  });
}
BENCHMARK(BM_EngineWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What the worker does with each file before it is scanned: take its path and identity.
void BM_WorkerWalk(benchmark::State& state) {
  RunWalk(state, [](const std::u16string& root, uint64_t* files) {
    sarnovel::virus::PosixFileWalker walker;
    std::atomic<bool> cancel{false};
    std::string error;
    size_t path_units = 0;
    const bool walked = walker.Walk(
        {root}, cancel,
        [&](const std::u16string& path, const sarnovel::virus::FileIdentity&) {
          ++*files;
          path_units += path.size();
          return true;
        },
        {}, error);
    benchmark::DoNotOptimize(path_units);
    return walked;
  });
}
BENCHMARK(BM_WorkerWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FindTypeF(benchmark::State& state) {
  const std::string tree = brevalo::bench::DataFolder("BREVALO_BENCH_WALK_TREE");
  const auto expected = std::getenv("BREVALO_BENCH_WALK_FILES");
  if (tree.empty() || expected == nullptr) {
    state.SkipWithError("BREVALO_BENCH_WALK_TREE or BREVALO_BENCH_WALK_FILES is not set");
    return;
  }
  for (auto _ : state) {
    if (brevalo::bench::RunTool({"find", tree, "-type", "f", "-printf", "%s %T@\\n"}) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::atoll(expected));
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
