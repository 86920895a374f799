// Times the duplicate-hash cache's own work on a real cache file, the way a cached rescan of an
// unchanged tree uses it: load, one lookup per entry (in key order, as a walk mostly asks, and
// again in a random order, the worst case), the end of lookups (the loaded keys let go, resident
// memory before and after), one refreshed record per entry, and the save (the keys read again from
// the loaded file, written in pieces, one fsync). Then, the way a first scan uses it, every
// entry recorded as new into an empty cache and saved. Peak memory is printed after each step.
//
//   bench_engine_dup_cache CACHE_FILE
// (one round per process, so each run's peak is its own; the rescan's peak includes the copies of
// keys and texts the benchmark makes to stand in for the scan's candidates)
//
// CACHE_FILE: a cache a first duplicate scan saved, e.g. after
//   sncli --mode dup --root TREE --home H   (H/.cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin)
// The file is only read (its entries must be under 3 days old); saves go to a temporary folder.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/src/hash/hash_cache.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace {

using namespace sarnovel;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The process's resident memory now.
long ResidentMiB() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CACHE_FILE\n", argv[0]);
    return 2;
  }
  const std::u16string source = platform::Utf8ToUtf16Lossless(std::filesystem::absolute(argv[1]).string());
  const platform::testing::TempTree folder;
  const std::u16string target = folder.Path16("duplicate-hashes-v1.bin");
  const uint64_t now = hash::CurrentUtcFileTime();

  {
    auto start = Clock::now();
    hash::DuplicateHashCache cache = hash::LoadDuplicateHashCache(source, hash::CancelWord(), now);
    const double load_ms = MsSince(start);
    const long load_peak = PeakMiB();
    if (cache.empty()) {
      std::fprintf(stderr, "no entry loaded (missing, damaged or entries older than 3 days)\n");
      return 1;
    }
    // The scan's paths, held as shared texts as its candidates hold them.
    std::vector<engine::SharedText> keys;
    keys.reserve(cache.size());
    for (uint32_t e = 0; e < cache.size(); ++e) keys.emplace_back(cache.Key(e));

    start = Clock::now();
    std::vector<uint32_t> found(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) found[i] = hash::FindCacheEntry(cache, keys[i]);
    const double lookup_ms = MsSince(start);
    std::vector<uint32_t> shuffled(keys.size());
    for (uint32_t i = 0; i < shuffled.size(); ++i) shuffled[i] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    start = Clock::now();
    std::size_t misplaced = 0;
    for (const uint32_t i : shuffled) misplaced += hash::FindCacheEntry(cache, keys[i]) != found[i] ? 1 : 0;
    const double random_lookup_ms = MsSince(start);
    if (misplaced != 0) std::fprintf(stderr, "%zu lookups in random order found another entry\n", misplaced);
    // Lookups end, as the scan ends them after its first pass.
    const long before_release = ResidentMiB();
    start = Clock::now();
    cache.ReleaseIndex();
    const double release_ms = MsSince(start);
    const long after_release = ResidentMiB();

    // What the scan hands over: its own copies of the texts, as the candidates hold them.
    const auto copied_values = [now](const hash::DuplicateHashCache& from) {
      std::vector<hash::CachedHashEntry> values;
      values.reserve(from.size());
      for (uint32_t e = 0; e < from.size(); ++e) {
        const hash::CachedEntryView v = from.Entry(e);
        values.push_back({v.size, v.modified_ticks, now + 1, std::string(v.sample_key), std::string(v.hash)});
      }
      return values;
    };
    std::vector<hash::CachedHashEntry> values = copied_values(cache);
    start = Clock::now();
    for (std::size_t i = 0; i < keys.size(); ++i)
      hash::RecordSharedCacheEntry(cache, found[i], keys[i], std::move(values[i]));
    const double update_ms = MsSince(start);

    start = Clock::now();
    const bool saved = hash::SaveDuplicateHashCache(target, std::move(cache), hash::CancelWord());
    const double save_ms = MsSince(start);
    std::printf(
        "rescan: %zu entries  load %.1f ms (peak %ld MiB)  lookups %.1f ms (random order %.1f ms)"
        "  end of lookups %.1f ms (resident %ld -> %ld MiB)  update %.1f ms  save %.1f ms%s  peak %ld MiB\n",
        keys.size(), load_ms, load_peak, lookup_ms, random_lookup_ms, release_ms, before_release, after_release,
        update_ms, save_ms, saved ? "" : " (failed)", PeakMiB());

    // A first scan: every entry new, sharing the scan's paths as keys.
    hash::DuplicateHashCache fresh;
    const hash::DuplicateHashCache loaded = hash::LoadDuplicateHashCache(target, hash::CancelWord(), now + 1);
    std::vector<hash::CachedHashEntry> first_values = copied_values(loaded);
    start = Clock::now();
    fresh.ReserveAdded(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
      hash::RecordSharedCacheEntry(fresh, hash::DuplicateHashCache::kNone, keys[i], std::move(first_values[i]));
    const double add_ms = MsSince(start);
    start = Clock::now();
    hash::SaveDuplicateHashCache(target, std::move(fresh), hash::CancelWord());
    std::printf("first:  add %.1f ms  save %.1f ms  peak %ld MiB\n", add_ms, MsSince(start), PeakMiB());
  }
  return 0;
}
