// The cache of the icons the report views show: render bitmaps by key, at most 256 by
// least-recent use, each with the file identity and load revision it was made from, and a table
// of revisions in flight that lets older results lose to newer ones. Also the list of loaders
// told when a commit changes the cache, and the locks of the keys being loaded.
//
// The report views own one (std::make_shared) and hand it to their loaders, row bindings and
// immediate loads; a load still running after its loader has gone keeps the cache alive through
// the loader's state, and a revision it tracks lets go of a cache that is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/report/icon_provider.h"
#include "app/report/icon_types.h"
#include "kit/core/obj_ref.h"
#include "kit/render/render_types.h"
#include "platform/os/mutex.h"

namespace sarnovel {

inline constexpr size_t kMaxCachedIcons = 256;
inline constexpr size_t kMaxTrackedIconKeys = 512;
inline constexpr int64_t kIconFreshnessNs = 2'000'000'000;
inline constexpr int32_t kReportIconSize = 48;
inline constexpr int32_t kPreviewIconSize = 160;

using IconBitmap = SOUI::CAutoRefPtr<SOUI::IBitmap>;

// Nanoseconds of the layer's monotonic clock (a fake one in tests).
int64_t IconClockNowNs();

class ReportIconCache;

// Holds a key in the cache's revision table while the load that made it lives.
class TrackedIconRevision {
 public:
  TrackedIconRevision(IconCacheKey key, std::weak_ptr<ReportIconCache> cache)
      : key_(std::move(key)), cache_(std::move(cache)) {}
  ~TrackedIconRevision();
  TrackedIconRevision(const TrackedIconRevision&) = delete;
  TrackedIconRevision& operator=(const TrackedIconRevision&) = delete;
  const IconCacheKey& key() const { return key_; }

 private:
  friend class ReportIconCache;
  IconCacheKey key_;
  std::weak_ptr<ReportIconCache> cache_;
  bool tracked_ = false;
};

// The loaders' entries in the invalidation list.
struct IconInvalidationSubscriber {
  std::function<void(const IconCacheKey& key, uint64_t revision, bool has_bitmap, bool removed)> callable;
};
inline constexpr size_t kMaxIconSubscribers = 64;

// Made with std::make_shared: the revisions it tracks hold it weakly. Any thread.
class ReportIconCache : public std::enable_shared_from_this<ReportIconCache> {
 public:
  ReportIconCache() = default;
  ReportIconCache(const ReportIconCache&) = delete;
  ReportIconCache& operator=(const ReportIconCache&) = delete;

  // No entry, or one stored or confirmed at least 2 s ago.
  bool IsStale(const IconCacheKey& key);
  CachedIconSnapshot Peek(const IconCacheKey& key);
  // Holds the key in the revision table; null for revision 0, a full table (512 keys) or a
  // tracker count at its largest.
  std::shared_ptr<TrackedIconRevision> TrackRevision(const IconCacheKey& key, uint64_t revision);
  // Stores, confirms or removes by the result; returns the bitmap to show (with its own
  // reference) or none. `changed`: the shown icon changed; `notify`: the loaders should hear.
  // The thread the kit application lives on (bitmaps are made here).
  IconBitmap Commit(const IconCacheKey& key, const IconLoadResult& result, bool* changed = nullptr,
                    bool* notify = nullptr);
  // The entry's bitmap, marked most recently used; none without one.
  IconBitmap Get(const IconCacheKey& key);

  // What is inside: entries, keys in the revision table, an entry's stored time (0 without one).
  size_t EntryCount();
  size_t TrackedKeyCount();
  int64_t StoredTime(const IconCacheKey& key);

  // The one mutex of the key while anybody holds it; KeyLockCount: the keys the registry holds.
  std::shared_ptr<platform::Mutex> AcquireKeyLock(const IconCacheKey& key);
  size_t KeyLockCount();

  // False for a missing or empty subscriber, or when 64 live ones are listed. The list keeps a
  // weak reference: a subscriber leaves it by being released.
  bool RegisterInvalidationSubscriber(const std::shared_ptr<IconInvalidationSubscriber>& subscriber);
  // Calls every live subscriber in list order on this thread; one that throws does not stop the
  // rest. Nothing for revision 0.
  void NotifyInvalidation(const IconCacheKey& key, uint64_t revision, bool has_bitmap, bool removed);

 private:
  friend class TrackedIconRevision;
  struct Entry {
    IconBitmap bitmap;
    FileIdentity identity;
    int64_t stored_ns = 0;
    uint64_t revision = 0;
    std::list<IconCacheKey>::iterator recency;
  };
  struct RevisionRecord {
    uint64_t latest = 0;
    uint64_t trackers = 0;
  };
  enum class Check { kApply, kStale, kSame };

  Check CheckResultLocked(const IconCacheKey& key, const IconLoadResult& result) REQUIRES(mu_);
  void RefreshLocked(const IconCacheKey& key, Entry& entry, const IconLoadResult& result) REQUIRES(mu_);
  IconBitmap ReturnLocked(const IconCacheKey& key) REQUIRES(mu_);
  void RaiseLatestRevisionLocked(const IconCacheKey& key, uint64_t revision) REQUIRES(mu_);
  void TrimLocked() REQUIRES(mu_);
  bool EraseLocked(const IconCacheKey& key) REQUIRES(mu_);
  void Untrack(const IconCacheKey& key);

  platform::Mutex mu_;
  std::unordered_map<IconCacheKey, Entry, IconCacheKeyHash> entries_ GUARDED_BY(mu_);
  std::list<IconCacheKey> recency_ GUARDED_BY(mu_);  // front: most recently used
  std::unordered_map<IconCacheKey, RevisionRecord, IconCacheKeyHash> revisions_ GUARDED_BY(mu_);

  platform::Mutex key_locks_mu_;
  std::unordered_map<IconCacheKey, std::weak_ptr<platform::Mutex>, IconCacheKeyHash> key_locks_
      GUARDED_BY(key_locks_mu_);

  platform::Mutex subscribers_mu_;
  std::vector<std::weak_ptr<IconInvalidationSubscriber>> subscribers_ GUARDED_BY(subscribers_mu_);  // oldest first
};

// The 48-pixel icon of a path in `cache`, for the row binding; none for an empty path.
IconBitmap GetCachedFileIcon(ReportIconCache& cache, std::u16string_view path);
// Loads (through `provider`) and commits to `cache` the 160-pixel icon of a path on the calling
// thread, which starts COM with `com_startup` for the load; no loader hears of it.
IconBitmap LoadFileIconNow(ReportIconCache& cache, FileIconProvider& provider, std::u16string_view path,
                           ComStartup com_startup = CoInitializeEx);

}  // namespace sarnovel
