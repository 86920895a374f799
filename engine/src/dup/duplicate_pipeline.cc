#include "engine/src/dup/duplicate_pipeline.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"
#include "engine/src/hash/xxh32.h"
#include "platform/os/mutex.h"

namespace sarnovel::duplicate {
namespace {

using engine::PerformanceField;

constexpr int64_t kFullProgressIntervalNs = 20'000'000;

// Whole-file hashing has its own 20 ms limit on top of the pool's.
class FullHashProgress {
 public:
  explicit FullHashProgress(const PipelineHooks& hooks) : hooks_(hooks) {}
  void operator()(const std::u16string& path) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    platform::MutexLock lock(mutex_);
    if (reported_ && now - last_ns_ < kFullProgressIntervalNs) return;
    reported_ = true;
    last_ns_ = now;
    if (hooks_.hashing_path) hooks_.hashing_path(path);
  }

 private:
  const PipelineHooks& hooks_;
  platform::Mutex mutex_;
  bool reported_ GUARDED_BY(mutex_) = false;
  int64_t last_ns_ GUARDED_BY(mutex_) = 0;
};

class Pipeline {
 public:
  Pipeline(CandidateList& candidates, const PipelineFiles& files, const PipelineHooks& hooks,
           const PipelineSettings& settings)
      : candidates_(candidates), files_(files), hooks_(hooks), settings_(settings) {}

  sn_status Run() {
    hooks_.set_counter(&sn_scan_performance::candidate_files, candidates_.size());
    if (!SizeGroups()) return SN_CANCELLED;
    if (!SampleKeys()) return StopStatus();
    if (!SampleGroups()) return SN_CANCELLED;
    if (!PrepareFullHashes()) return SN_CANCELLED;
    CacheFinish finish(*this);
    if (!full_members_.empty()) {
      if (!FullHashes()) {
        if (lacked_descriptor_) return SN_FAILURE;
        AddSmallFileGroups();
        return SN_CANCELLED;
      }
      if (!HashGroups(finish)) return SN_CANCELLED;
    }
    if (hooks_.hashing_done) hooks_.hashing_done();
    return finish.Wait() ? SN_OK : SN_CANCELLED;
  }

 private:
  uint64_t Threads(std::size_t items) const { return hash::HashPoolThreadCount(items, settings_.drive_kind, 0); }

  // Whether a pool's result stopped the scan; a file left unread for want of a descriptor fails it.
  bool Stopped(uint32_t pool_result) const {
    if (pool_result == hash::kPoolLackedDescriptor) lacked_descriptor_ = true;
    return pool_result != 0;
  }
  sn_status StopStatus() const { return lacked_descriptor_ ? SN_FAILURE : SN_CANCELLED; }

  // A member's reach: the walk's root and identity of its file.
  WalkedReach ReachOf(const DuplicateCandidate& member) const {
    WalkedReach reach;
    if (files_.root_units) reach.root_units = files_.root_units(member.path.view());
    if (member.identity_known) reach.identity = member.identity;
    return reach;
  }

  bool SizeGroups() {
    const auto timer = hooks_.time_stage(&sn_scan_performance::size_group_us);
    Members by_size;
    if (!GroupBySize(candidates_, hooks_.cancelled, &by_size)) return false;
    first_members_.reserve(candidates_.size());
    if (!BuildFirstPass(by_size, settings_.cache, hooks_.cancelled, &first_members_, nullptr, &first_item_members_))
      return false;
    // Every member that can get a key has its entry now, and only they are recorded: the cache's
    // lookup table goes before the keys, groups and rows are made.
    if (settings_.cache != nullptr) settings_.cache->ReleaseIndex();
    return true;
  }

  bool SampleKeys() {
    bool stopped = false;
    {
      const auto timer = hooks_.time_stage(&sn_scan_performance::sample_hash_us);
      const auto progress = [this](const std::u16string& path) {
        if (hooks_.hashing_path) hooks_.hashing_path(path);
      };
      // Cached keys are read where the cache holds them: those members are not listed.
      const uint64_t cached = first_members_.size() - first_item_members_.size();
      Members first_in_walk_order;  // as the first pass lists them
      first_in_walk_order.swap(first_item_members_);
      stopped = FirstPass(first_in_walk_order, progress);
      sampled_ = cached;
      for (const DuplicateCandidate* member : first_in_walk_order) sampled_ += member->sample_key.empty() ? 0 : 1;
      if (!stopped) {
        Members second;
        BuildSecondPass(first_members_, &second, nullptr);
        std::sort(second.begin(), second.end(), std::less<DuplicateCandidate*>());
        for (DuplicateCandidate* member : second) {
          // A file the first pass read whole is not opened again for its tail.
          if (member->sample_key.find('|') == std::string_view::npos && member->read_whole)
            member->sample_key = SampleKeyText(std::string(hash::SampleKeyHead(member->sample_key.view())) + '|' +
                                               hash::Hash32Text(member->tail_hash()));
        }
        stopped = SecondPass(second, progress);
        if (!stopped) {
          // A failed second pass empties the key: the member drops out of the scan. A member
          // whose key already held both levels keeps it (and its view of the cache).
          for (DuplicateCandidate* member : second) {
            if (member->sample_key.find('|') == std::string_view::npos) member->sample_key = SampleKeyText();
          }
        }
      }
    }
    hooks_.set_counter(&sn_scan_performance::sampled_files, sampled_);
    return !stopped;
  }

  // Reads the members' first-level keys in walk order. Each key goes straight onto its candidate,
  // compactly, and so do the identity and hashes that came with the read: no list of the keys of
  // the whole tree is ever held. True when the run stopped on cancel.
  bool FirstPass(const Members& walk, const std::function<void(const std::u16string&)>& progress) const {
    hash::PoolItems items;
    items.count = walk.size();
    items.filled = [](std::size_t) { return false; };
    items.path = [&walk](std::size_t i) { return walk[i]->path.view(); };
    items.work = [this, &walk](std::size_t i, std::string& out) {
      DuplicateCandidate* member = walk[i];
      SampleWorkItem item{member->path, member->size, {}, {}, {}};
      item.reach = ReachOf(*member);
      const bool ok = files_.sample(item, out);
      // The read checked the walk's identity where it was known: only an unknown one is taken.
      if (ok && item.identity && !member->identity_known) member->set_identity(item.identity);
      if (ok && item.read_whole) member->set_read_whole(item.tail_hash, item.whole_hash);
      return ok;
    };
    items.store = [&walk](std::size_t i, std::string&& out) { walk[i]->sample_key = MoveKey(out, walk[i]->size); };
    if (files_.sample_ahead) {
      items.ahead = [this, &walk](std::size_t i) {
        return files_.sample_ahead(walk[i]->path.view(), ReachOf(*walk[i]), walk[i]->size);
      };
    }
    const hash::PoolCallbacks callbacks{hooks_.cancelled, progress, nullptr};
    return !files_.sample || Stopped(hash::RunHashPool(items, Threads(walk.size()), callbacks));
  }

  // Reads the second level of the members' keys in walk order, straight onto the candidates; a
  // member whose key holds both levels already is skipped. True when the run stopped on cancel.
  bool SecondPass(const Members& walk, const std::function<void(const std::u16string&)>& progress) const {
    hash::PoolItems items;
    items.count = walk.size();
    items.filled = [&walk](std::size_t i) { return walk[i]->sample_key.find('|') != std::string_view::npos; };
    items.path = [&walk](std::size_t i) { return walk[i]->path.view(); };
    items.work = [this, &walk](std::size_t i, std::string& out) {
      const DuplicateCandidate* member = walk[i];
      SampleWorkItem item{
          member->path, member->size, {}, std::string(hash::SampleKeyHead(member->sample_key.view())), {}};
      item.reach = ReachOf(*member);
      return files_.tail(item, out);
    };
    items.store = [&walk](std::size_t i, std::string&& out) { walk[i]->sample_key = MoveKey(out, walk[i]->size); };
    if (files_.tail_ahead) {
      items.ahead = [this, &walk](std::size_t i) {
        return files_.tail_ahead(walk[i]->path.view(), ReachOf(*walk[i]), walk[i]->size);
      };
    }
    const hash::PoolCallbacks callbacks{hooks_.cancelled, progress, nullptr};
    return !files_.tail || Stopped(hash::RunHashPool(items, Threads(walk.size()), callbacks));
  }

  // A pool's result as the candidate's own key; the item's copy is freed at once. A small file's
  // key is its content in digits: a first scan holds one for every such file, packed.
  static SampleKeyText MoveKey(std::string& key, int64_t size) {
    SampleKeyText text = size <= hash::kSmallFileLimit ? SampleKeyText::Compact(key) : SampleKeyText(key);
    std::string().swap(key);
    return text;
  }

  bool SampleGroups() {
    const auto timer = hooks_.time_stage(&sn_scan_performance::sample_group_us);
    if (!GroupBySampleKey(first_members_, hooks_.cancelled, &sample_groups_)) return false;
    Members().swap(first_members_);  // every later stage works from the groups
    // Hard links are told apart only where they could form a group: few files get this far, and
    // a link shares its page cache with the file, so sampling it cost next to nothing.
    return CollapseHardLinks(sample_groups_, files_.identity, hooks_.cancelled);
  }

  bool PrepareFullHashes() {
    const auto timer = hooks_.time_stage(&sn_scan_performance::full_hash_prepare_us);
    // Every row to come is a member of a sample group, and every member of a larger file's group
    // is hashed: the row store and the hash lists grow once.
    std::size_t rows = 0;
    std::size_t hashed = 0;
    std::size_t small_groups = 0;
    for (const auto& group : sample_groups_) {
      if (group.members.size() < 2) continue;
      rows += group.members.size();
      hashed += group.members.front()->size > hash::kSmallFileLimit ? group.members.size() : 0;
      small_groups += group.members.front()->size <= hash::kSmallFileLimit ? 1 : 0;
    }
    // Where the cache update and save run beside the rows (see CacheFinish::Start), the small
    // files' rows wait for them too: the save, most of a rescan's end, then starts before them
    // rather than after. They are reported in the same order, under the same numbers.
    const bool small_rows_later = UpdateBesideRows(hashed) && hashed != 0;
    if (small_rows_later) small_groups_.reserve(small_groups);
#if defined(__GLIBC__)
    // The size and sample stages' lists, freed by now, left holes in the heap that the allocator
    // keeps: handed back to the system, they do not add to the peak the rows reach.
    ::malloc_trim(0);
#endif
    if (hooks_.reserve_rows) hooks_.reserve_rows(rows);
    // The larger files' groups stay in the list, moved to its front: a second list of them would
    // add to the peak.
    std::size_t kept = 0;
    for (auto& group : sample_groups_) {
      if (hooks_.cancelled()) return false;
      const Members& members = group.members;
      if (members.size() < 2) continue;
      if (members.front()->size <= hash::kSmallFileLimit) {
        if (small_rows_later) {
          small_groups_.push_back(std::move(group));
          continue;
        }
        // Equal size and the whole content in the sample: equal files. The rows now hold what the
        // group reports: its key and list go at once, making room for the rows still to come.
        hooks_.add_group(group_number_++, group.key, members);
        // Swapped out, not assigned: a string assigned an empty one keeps its block.
        std::string().swap(group.key);
        Members().swap(group.members);
        continue;
      }
      if (&group != &sample_groups_[kept]) sample_groups_[kept] = std::move(group);
      ++kept;
    }
    // The rows hold what the small-file groups report; what is left of them goes now, before the
    // hash lists, the rows and the cache update reach their peak.
    sample_groups_.resize(kept);
    full_groups_.swap(sample_groups_);
    KeyedGroups().swap(sample_groups_);
    full_members_.reserve(hashed);
    for (const auto& group : full_groups_) {
      for (DuplicateCandidate* member : group.members) {
        if (hooks_.cancelled()) return false;
        full_members_.push_back(member);
      }
    }
    hooks_.set_counter(&sn_scan_performance::duplicate_groups, group_number_ - 1 + small_groups_.size());
    return true;
  }

  // Whether the cache update runs on a thread of its own beside the rows of `hashed` larger files.
  bool UpdateBesideRows(std::size_t hashed) const {
    return settings_.cache != nullptr && !settings_.cache->empty() &&
           hashed >= settings_.cache_updated_beside_rows_from;
  }

  // Reports the small files' groups PrepareFullHashes left for later, whether or not the scan was
  // cancelled since: they were known before the whole-file hashes, as where they are reported at once.
  void AddSmallFileGroups() {
    for (auto& group : small_groups_) {
      hooks_.add_group(group_number_++, group.key, group.members);
      std::string().swap(group.key);
      Members().swap(group.members);
    }
    KeyedGroups().swap(small_groups_);
  }

  bool FullHashes() {
    bool stopped = false;
    {
      const auto timer = hooks_.time_stage(&sn_scan_performance::full_hash_us);
      FullHashProgress progress(hooks_);
      // Hashed in walk order (the candidates' order in memory): files of one folder are opened one
      // after another, so the kernel finds their folder and inodes hot, and a cold disk reads them
      // in about the order they lie in.
      std::sort(full_members_.begin(), full_members_.end(), std::less<DuplicateCandidate*>());
      // Hashes known without opening the file are filled in walk order, in which the cache's
      // entries lie about as they are read. Each goes straight onto its member, as the pool's do:
      // no list of the hashes is held beside the members.
      for (DuplicateCandidate* member : full_members_) {
        if (const auto cached = UnchangedCacheEntry(settings_.cache, *member)) member->full_hash = cached->hash;
        // A file the first pass read whole already has its hash: it is not opened again.
        if (member->full_hash.empty() && member->read_whole) member->full_hash = hash::Hash32Text(member->whole_hash());
      }
      stopped = !files_.full || RunFullPool(progress);
    }
    uint64_t hashed = 0;
    for (const DuplicateCandidate* member : full_members_) hashed += member->full_hash.empty() ? 0 : 1;
    hooks_.set_counter(&sn_scan_performance::full_hashed_files, hashed);
    return !stopped;
  }

  // The whole-file hashes in walk order, as RunFullHashPool runs them, with the files' first
  // blocks asked for ahead once reads wait for the disk. True when the run stopped on cancel.
  bool RunFullPool(FullHashProgress& progress) {
    hash::PoolItems items;
    items.count = full_members_.size();
    items.filled = [this](std::size_t i) { return !full_members_[i]->full_hash.empty(); };
    items.path = [this](std::size_t i) { return full_members_[i]->path.view(); };
    items.work = [this](std::size_t i, std::string& out) {
      return files_.full(FullHashWorkItem{full_members_[i]->path.view(), std::string(), ReachOf(*full_members_[i])},
                         out);
    };
    items.store = [this](std::size_t i, std::string&& out) { full_members_[i]->full_hash = std::move(out); };
    if (files_.full_ahead) {
      items.ahead = [this](std::size_t i) {
        return files_.full_ahead(full_members_[i]->path.view(), ReachOf(*full_members_[i]), full_members_[i]->size);
      };
    }
    const hash::PoolCallbacks callbacks{hooks_.cancelled, std::ref(progress), nullptr};
    return Stopped(hash::RunHashPool(items, Threads(full_members_.size()), callbacks));
  }

  // The cache update and what follows it (the save), once every candidate's key and hash are
  // final. Started beside the last groups' rows, which read none of what the update changes (the
  // candidates' sample keys), or run by Wait. Its thread is joined before the pipeline returns, and
  // an exception it raises is raised again by Wait.
  class CacheFinish {
   public:
    explicit CacheFinish(Pipeline& pipeline) : pipeline_(pipeline) {}
    CacheFinish(const CacheFinish&) = delete;
    CacheFinish& operator=(const CacheFinish&) = delete;
    ~CacheFinish() {
      if (thread_.joinable()) thread_.join();
    }

    // `hashed`: the larger files hashed, whose rows are still to come.
    void Start(std::size_t hashed) {
      // Only beside a rescan's rows: a first scan's save would hold its buffers beside the rows at
      // the scan's peak.
      if (!pipeline_.UpdateBesideRows(hashed)) return;
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // Run by Wait instead.
      }
    }
    // True unless the update stopped on cancel.
    bool Wait() {
      if (thread_.joinable()) {
        thread_.join();
      } else if (!ran_) {
        Run();
      }
      if (error_) std::rethrow_exception(error_);
      return updated_;
    }

   private:
    void Run() {
      ran_ = true;
      try {
        const PipelineSettings& settings = pipeline_.settings_;
        if (settings.cache == nullptr) return;
        updated_ = UpdateDuplicateCache(pipeline_.candidates_, *settings.cache, settings.now(),
                                        pipeline_.hooks_.cancelled, settings.added_entries);
        if (updated_ && settings.cache_updated) settings.cache_updated();
      } catch (...) {
        error_ = std::current_exception();
      }
    }

    Pipeline& pipeline_;
    std::thread thread_;
    bool ran_ = false;
    bool updated_ = true;  // also when there is no cache to update
    std::exception_ptr error_;
  };

  bool HashGroups(CacheFinish& finish) {
    const auto timer = hooks_.time_stage(&sn_scan_performance::result_group_us);
    // The hashed list goes before the larger files' rows are written, and its pages with it; so
    // does the room past the larger files' groups in the list that held every sample group
    // (written then, idle since).
    const std::size_t hashed = full_members_.size();
    Members().swap(full_members_);
    full_groups_.shrink_to_fit();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    if (hooks_.cancelled()) {
      AddSmallFileGroups();
      return false;
    }
    finish.Start(hashed);
    AddSmallFileGroups();
    for (auto& sample_group : full_groups_) {
      if (hooks_.cancelled()) return false;
      KeyedGroups hash_groups;
      if (!GroupByFullHash(sample_group.key, sample_group.members, hooks_.cancelled, &hash_groups)) return false;
      for (const auto& group : hash_groups) {
        if (hooks_.cancelled()) return false;
        hooks_.add_group(group_number_++, group.key, group.members);
      }
      // Reported: its key and list make room for the next groups' rows.
      std::string().swap(sample_group.key);
      Members().swap(sample_group.members);
    }
    KeyedGroups().swap(full_groups_);
    hooks_.set_counter(&sn_scan_performance::duplicate_groups, group_number_ - 1);
    return true;
  }

  CandidateList& candidates_;
  const PipelineFiles& files_;
  const PipelineHooks& hooks_;
  const PipelineSettings& settings_;
  Members first_members_;
  Members first_item_members_;  // the members not keyed from the cache
  KeyedGroups sample_groups_;
  KeyedGroups small_groups_;  // small files' groups whose rows wait for the cache update to start
  KeyedGroups full_groups_;
  Members full_members_;  // the larger files' group members, hashed in walk order
  uint64_t group_number_ = 1;
  uint64_t sampled_ = 0;  // first-pass items with a key, counted before the keys move
  mutable bool lacked_descriptor_ = false;
};

// New cache entries read from the candidates that hold them, in key order.
class CandidateEntries final : public hash::AddedEntries {
 public:
  CandidateEntries(const CandidateList& candidates, std::vector<uint32_t> order, uint64_t now)
      : candidates_(candidates), order_(std::move(order)), now_(now) {}

  std::size_t size() const override { return order_.size(); }
  hash::AddedEntryView At(std::size_t index, Digits& digits) const override {
    const DuplicateCandidate& candidate = candidates_[order_[index]];
    hash::AddedEntryView entry;
    entry.key = candidate.path.view();
    entry.size = candidate.size;
    entry.modified_ticks = candidate.modified;
    entry.cached_at = now_;
    entry.sample_key = candidate.sample_key.Digits(digits);
    entry.hash = candidate.full_hash.view();
    return entry;
  }

 private:
  const CandidateList& candidates_;
  const std::vector<uint32_t> order_;
  const uint64_t now_;
};

// The candidates with new keys the cache admits (the first ones, as records would be admitted),
// in key order; null when one is not a path in key form or two share a path, which records
// resolve instead.
std::unique_ptr<CandidateEntries> NewEntries(const CandidateList& candidates, const hash::DuplicateHashCache& cache,
                                             uint64_t now, const CancelTest& cancelled) {
  std::vector<uint32_t> order;
  const std::size_t room = cache.Room();
  for (uint32_t i = 0; i < candidates.size(); ++i) {
    if (cancelled()) return nullptr;
    const DuplicateCandidate& candidate = candidates[i];
    if (candidate.sample_key.empty() || candidate.cache_entry != hash::DuplicateHashCache::kNone) continue;
    if (!hash::IsCacheKeyForm(candidate.path)) return nullptr;
    if (order.size() < room) order.push_back(i);
  }
  const auto path_of = [&candidates](uint32_t i) { return candidates[i].path.view(); };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return path_of(a) < path_of(b); });
  if (std::adjacent_find(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return path_of(a) == path_of(b); }) != order.end())
    return nullptr;
  return std::make_unique<CandidateEntries>(candidates, std::move(order), now);
}

// Records a candidate found as it was loaded, but for the time, without copying its texts (a
// rescan's nearly every candidate); false when its entry needs a record of its own.
bool RefreshCacheEntry(DuplicateCandidate& candidate, hash::DuplicateHashCache& cache, uint64_t now) {
  if (candidate.cache_entry == hash::DuplicateHashCache::kNone) return false;
  char digits[hash::kSampleHexLength];
  if (!cache.Refresh(candidate.cache_entry,
                     hash::CachedEntryView{candidate.size, candidate.modified, now, candidate.sample_key.Digits(digits),
                                           candidate.full_hash.view()}))
    return false;
  candidate.sample_key = SampleKeyText();
  return true;
}

}  // namespace

bool UpdateDuplicateCache(CandidateList& candidates, hash::DuplicateHashCache& cache, uint64_t now,
                          const CancelTest& cancelled, std::unique_ptr<hash::AddedEntries>* added_entries) {
  if (added_entries != nullptr) {
    // The first pass looked up every candidate with a key: kNone there is a new key. The cache
    // refuses them when it holds recorded new keys already; records then resolve them, as they
    // do when there is no new key to hold.
    std::unique_ptr<CandidateEntries> fresh = NewEntries(candidates, cache, now, cancelled);
    if (cancelled()) return false;
    if (fresh != nullptr && fresh->size() != 0 && cache.TakeAddedLater(*fresh)) {
      *added_entries = std::move(fresh);
      for (auto& candidate : candidates) {
        if (cancelled()) return false;
        if (candidate.sample_key.empty() || candidate.cache_entry == hash::DuplicateHashCache::kNone) continue;
        if (RefreshCacheEntry(candidate, cache, now)) continue;
        hash::RecordSharedCacheEntry(cache, candidate.cache_entry, candidate.path,
                                     hash::CachedHashEntry{candidate.size, candidate.modified, now,
                                                           candidate.sample_key.Take(), candidate.full_hash.str()});
      }
      return true;
    }
  }
  // Candidates the first pass found no entry for are new keys: the side table grows once.
  std::size_t fresh = 0;
  for (const auto& candidate : candidates)
    fresh += !candidate.sample_key.empty() && candidate.cache_entry == hash::DuplicateHashCache::kNone ? 1 : 0;
  cache.ReserveAdded(fresh);
  for (auto& candidate : candidates) {
    if (cancelled()) return false;
    if (candidate.sample_key.empty() || RefreshCacheEntry(candidate, cache, now)) continue;
    // The scan is done with the candidate's texts: they move into the cache, and a new entry
    // shares the candidate's path as its key. The first pass looked the entry up; only
    // candidates it never saw are looked up again.
    hash::RecordSharedCacheEntry(cache, candidate.cache_entry, candidate.path,
                                 hash::CachedHashEntry{candidate.size, candidate.modified, now,
                                                       candidate.sample_key.Take(), candidate.full_hash.str()});
  }
  return true;
}

sn_status RunDuplicatePipeline(CandidateList& candidates, const PipelineFiles& files, const PipelineHooks& hooks,
                               const PipelineSettings& settings) {
  return Pipeline(candidates, files, hooks, settings).Run();
}

}  // namespace sarnovel::duplicate
