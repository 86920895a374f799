// The duplicate scan after its walk: size groups, two sample passes, sample groups (hard links
// collapsed), whole-file hashes and hash groups, then the cache update. It reaches files only through the
// injected tasks and identity lookup, and the scan only through the hooks, so every stage can
// run on in-memory records.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "engine/src/dup/duplicate_stages.h"
#include "engine/src/hash/hash_pool.h"
#include "engine/src/scan/scan_progress.h"

namespace sarnovel::duplicate {

// Per-file work, run on the pool's threads.
struct PipelineFiles {
  hash::HashTask<SampleWorkItem> sample;  // first pass: 300-digit sample or head key
  hash::HashTask<SampleWorkItem> tail;    // second pass: head '|' tail
  hash::HashTask<FullHashWorkItem> full;  // whole-file hash text
  IdentityOf identity;                    // device and inode, for hard links
  // Ask for what `sample`, `tail` and `full` will read first of a file of that size, without
  // waiting for it; true when that was not in memory yet (any may be unset).
  std::function<bool(std::u16string_view path, const WalkedReach& reach, int64_t size)> sample_ahead;
  std::function<bool(std::u16string_view path, const WalkedReach& reach, int64_t size)> tail_ahead;
  std::function<bool(std::u16string_view path, const WalkedReach& reach, int64_t size)> full_ahead;
  // How many units of a candidate's path name the walk's root (unset: 0, no root known). Every
  // item carries it, with the walk's identity of the file, as its WalkedReach.
  std::function<std::size_t(std::u16string_view path)> root_units;
};

// What the pipeline tells its scan. `cancelled` may be called from pool threads; `hashing_path`
// from pool threads, one at a time; everything else on the calling thread.
struct PipelineHooks {
  CancelTest cancelled;
  std::function<void(engine::PerformanceField, uint64_t)> set_counter;
  // Starts timing a stage; the returned object adds the time to the field when destroyed.
  std::function<std::shared_ptr<void>(engine::PerformanceField)> time_stage;
  std::function<void(uint64_t group_number, std::string_view key, const Members& members)> add_group;
  // At most this many more rows are coming through add_group (may be unset).
  std::function<void(std::size_t rows)> reserve_rows;
  std::function<void(const std::u16string& path)> hashing_path;
  std::function<void()> hashing_done;  // the hashing part is over (with or without work)
};

struct PipelineSettings {
  hash::DriveKind drive_kind = hash::DriveKind::kUnknown;
  hash::DuplicateHashCache* cache = nullptr;  // read for prefills, updated at the end; may be null
  std::function<uint64_t()> now;              // UTC file time for cache entries
  // When set, new cache entries stay on the candidates and this holds what the cache reads them
  // through (see UpdateDuplicateCache): the caller keeps both until the cache is encoded.
  std::unique_ptr<hash::AddedEntries>* added_entries = nullptr;
  // Called once the cache holds the scan's entries (the cache file is saved there). In a rescan
  // (a cache loaded) with enough larger files' groups left to report, it runs with the update on
  // a thread of its own while their rows are made, and is joined before the pipeline returns;
  // so a cancel raised after the whole-file hashes are known may come after it ran. May be unset.
  std::function<void()> cache_updated;
  // The least number of larger files in groups for which that thread is started: fewer files'
  // rows take less time than starting it.
  std::size_t cache_updated_beside_rows_from = 16384;
};

// Runs the stages over the walk's candidates (walk order). SN_OK or SN_CANCELLED; on a cancel
// before the whole-file hashes are known the cache is left as it was. SN_FAILURE when a file
// could not be opened for want of a descriptor even with the pool's other threads done (see
// RunHashPool): leaving it out would give part of the tree as the whole.
sn_status RunDuplicatePipeline(CandidateList& candidates, const PipelineFiles& files, const PipelineHooks& hooks,
                               const PipelineSettings& settings);

// Records the cache entry of every candidate with a sample key, replaced whole; a new key only
// while the cache holds fewer than its maximum, in candidate order. The candidates' keys and
// hashes move into it. Every entry gets `now` as its cached-at.
// With `added_entries`, new keys (when all are paths in key form) are not copied: the cache reads
// them from the candidates when it is encoded, through the object left there, and the candidates
// must stay unchanged until then. A first scan would otherwise hold every key twice.
bool UpdateDuplicateCache(CandidateList& candidates, hash::DuplicateHashCache& cache, uint64_t now,
                          const CancelTest& cancelled, std::unique_ptr<hash::AddedEntries>* added_entries = nullptr);

}  // namespace sarnovel::duplicate
