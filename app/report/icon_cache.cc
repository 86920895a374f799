/*
 * Decides for each load result handed to Commit whether it replaces, confirms or removes the
 * cached bitmap, or loses to a newer load. Results carry a tracker from TrackRevision; while one
 * lives, the key's revision record remembers the newest revision committed, even when no entry is
 * left. entries_ and recency_ mirror each other and change together under mu_. The key locks and
 * the subscriber list have mutexes of their own, and none of the three is taken while another is
 * held. Commit reports through notify that loaders should hear; telling them is a separate call to
 * NotifyInvalidation.
 */
#include "app/report/icon_cache.h"

#include <limits>
#include <vector>

#include "app/report/icon_load_step.h"
#include "app/report/icon_provider.h"
#include "kit/core/kit_services.h"
#include "platform/os/mutex.h"
#include "platform/win/timer.h"

namespace sarnovel {
namespace {

// The bitmap's Init receives a bare pointer with no length, so the count has to match exactly: 4 x
// 4 needs 16 pixels, and 3 are refused. Both sides are widened to size_t before the product is
// formed.
bool IsUsablePixels(const std::shared_ptr<const RawIconPixels>& pixels) {
  return pixels && pixels->width > 0 && pixels->height > 0 && !pixels->pixels.empty() &&
         pixels->pixels.size() == static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height);
}

// A render bitmap of the pixels through the kit application's factory; none without one.
IconBitmap MakeBitmap(const RawIconPixels& pixels) {
  SOUI::IKitServices* kit = SOUI::KitServices();
  SOUI::IRenderFactory* factory = kit ? kit->GetRenderFactory() : nullptr;
  if (!factory) return {};
  IconBitmap bitmap = factory->CreateBitmap();
  if (!bitmap || !bitmap->Init(pixels.width, pixels.height, pixels.pixels.data())) return {};
  return bitmap;
}

constexpr size_t kKeyLockSweepAt = 512;

void PruneSubscribers(std::vector<std::weak_ptr<IconInvalidationSubscriber>>& list) {
  std::erase_if(list, [](const std::weak_ptr<IconInvalidationSubscriber>& w) { return w.expired(); });
}

}  // namespace

int64_t IconClockNowNs() { return static_cast<int64_t>(platform::LayerTickCountMs()) * 1'000'000; }

TrackedIconRevision::~TrackedIconRevision() {
  // An object that TrackRevision refused was never counted, so it must not take a count away from
  // the trackers that were.
  if (!tracked_) return;
  try {
    // A cache that is gone has no table to leave.
    if (std::shared_ptr<ReportIconCache> cache = cache_.lock()) cache->Untrack(key_);
  } catch (...) {
  }
}

bool ReportIconCache::IsStale(const IconCacheKey& key) {
  platform::MutexLock lock(mu_);
  auto it = entries_.find(key);
  return it == entries_.end() || IconClockNowNs() - it->second.stored_ns >= kIconFreshnessNs;
}

CachedIconSnapshot ReportIconCache::Peek(const IconCacheKey& key) {
  CachedIconSnapshot snapshot;
  platform::MutexLock lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return snapshot;
  snapshot.found = true;
  snapshot.identity = it->second.identity;
  snapshot.identity.exists = true;
  snapshot.revision = it->second.revision;
  return snapshot;
}

std::shared_ptr<TrackedIconRevision> ReportIconCache::TrackRevision(const IconCacheKey& key, uint64_t revision) {
  // Built before the lock, with tracked_ still false: if a check below refuses it or the insert
  // throws, its destructor leaves without calling Untrack.
  auto tracked = std::make_shared<TrackedIconRevision>(key, weak_from_this());
  platform::MutexLock lock(mu_);
  if (revision == 0) return nullptr;
  auto it = revisions_.find(key);
  if (it != revisions_.end()) {
    if (it->second.trackers == std::numeric_limits<uint64_t>::max()) return nullptr;
    ++it->second.trackers;
  } else {
    if (revisions_.size() >= kMaxTrackedIconKeys) return nullptr;
    // latest starts at 0, not at the revision passed in: a load under way outranks nothing until
    // its result is committed.
    revisions_.emplace(key, RevisionRecord{0, 1});
  }
  tracked->tracked_ = true;
  return tracked;
}

void ReportIconCache::Untrack(const IconCacheKey& key) {
  platform::MutexLock lock(mu_);
  auto it = revisions_.find(key);
  if (it == revisions_.end()) return;
  // The record's latest revision goes with its last tracker. From then on older results are
  // measured against the entry's own revision, if there is an entry.
  if (it->second.trackers <= 1) {
    revisions_.erase(it);
  } else {
    --it->second.trackers;
  }
}

void ReportIconCache::RaiseLatestRevisionLocked(const IconCacheKey& key, uint64_t revision) {
  if (revision == 0) return;
  auto it = revisions_.find(key);
  if (it != revisions_.end() && it->second.latest < revision) it->second.latest = revision;
}

// Measures the result against the higher of the entry's revision and the record's latest. If
// revision 5 found the file missing, the entry is gone but latest is 5, so a slower revision 4 is
// stale and cannot bring the old icon back. An equal revision still passes.
ReportIconCache::Check ReportIconCache::CheckResultLocked(const IconCacheKey& key, const IconLoadResult& result) {
  auto entry = entries_.find(key);
  uint64_t known = entry == entries_.end() ? 0 : entry->second.revision;
  auto record = revisions_.find(key);
  if (record != revisions_.end() && record->second.latest > known) known = record->second.latest;
  if (known > result.revision) return Check::kStale;
  // The outcome and the pixels are not looked at: an unchanged identity confirms the stored bitmap
  // even when the result brings none.
  if (entry != entries_.end() && result.identity.exists && entry->second.identity.SameAs(result.identity)) {
    return Check::kSame;
  }
  return Check::kApply;
}

void ReportIconCache::RefreshLocked(const IconCacheKey& key, Entry& entry, const IconLoadResult& result) {
  entry.stored_ns = IconClockNowNs();
  if (result.revision > entry.revision) entry.revision = result.revision;
  RaiseLatestRevisionLocked(key, result.revision);
}

IconBitmap ReportIconCache::ReturnLocked(const IconCacheKey& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  // Splicing relinks the node in place, so the iterator kept in the entry stays valid.
  recency_.splice(recency_.begin(), recency_, it->second.recency);
  return it->second.bitmap;
}

void ReportIconCache::TrimLocked() {
  while (entries_.size() > kMaxCachedIcons && !recency_.empty()) {
    IconCacheKey oldest = recency_.back();
    EraseLocked(oldest);
  }
}

bool ReportIconCache::EraseLocked(const IconCacheKey& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  recency_.erase(it->second.recency);
  entries_.erase(it);
  return true;
}

IconBitmap ReportIconCache::Commit(const IconCacheKey& key, const IconLoadResult& result, bool* changed, bool* notify) {
  bool changed_out = false;
  bool notify_out = false;
  // Writes both flags on each way out of Commit, so the early returns need not set them. Declared
  // after the two locals it refers to, it is destroyed before them.
  struct Outputs {
    bool* changed;
    bool* notify;
    bool& c;
    bool& n;
    ~Outputs() {
      if (changed) *changed = c;
      if (notify) *notify = n;
    }
  } outputs{changed, notify, changed_out, notify_out};
  if (changed) *changed = false;
  if (notify) *notify = false;

  if (result.outcome == IconLoadOutcome::Untracked) {
    platform::MutexLock lock(mu_);
    return ReturnLocked(key);
  }
  {
    platform::MutexLock lock(mu_);
    switch (CheckResultLocked(key, result)) {
      case Check::kStale:
        return ReturnLocked(key);
      case Check::kSame:
        RefreshLocked(key, entries_.at(key), result);
        return ReturnLocked(key);
      case Check::kApply:
        break;
    }
  }
  const bool gone = result.outcome == IconLoadOutcome::Missing || result.outcome == IconLoadOutcome::Changed ||
                    !result.identity.exists;
  IconBitmap bitmap;
  if (!gone && result.outcome == IconLoadOutcome::Loaded && IsUsablePixels(result.pixels)) {
    bitmap = MakeBitmap(*result.pixels);  // outside the lock: bitmaps are not made under it
  }
  platform::MutexLock lock(mu_);
  // mu_ was free while the bitmap was made, so another thread may have committed this key
  // meanwhile. The first verdict no longer counts, and the entry is looked up anew.
  const Check check = CheckResultLocked(key, result);
  if (check == Check::kStale) return ReturnLocked(key);
  if (check == Check::kSame) {
    RefreshLocked(key, entries_.at(key), result);
    return ReturnLocked(key);
  }
  if (bitmap) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      it->second.bitmap = bitmap;
      it->second.identity = result.identity;
      it->second.stored_ns = IconClockNowNs();
      it->second.revision = result.revision;
      recency_.splice(recency_.begin(), recency_, it->second.recency);
    } else {
      // The list node comes first because the entry stores its iterator.
      recency_.push_front(key);
      entries_.emplace(key, Entry{bitmap, result.identity, IconClockNowNs(), result.revision, recency_.begin()});
    }
    TrimLocked();
    RaiseLatestRevisionLocked(key, result.revision);
    notify_out = true;
    changed_out = true;
    return bitmap;
  }
  // Reached for a missing or changed file, for no image, and for pixels that made no bitmap.
  // changed is true only if an entry was really removed; notify is set either way.
  auto it = entries_.find(key);
  changed_out = it != entries_.end() && it->second.revision <= result.revision && EraseLocked(key);
  RaiseLatestRevisionLocked(key, result.revision);
  notify_out = true;
  return {};
}

IconBitmap ReportIconCache::Get(const IconCacheKey& key) {
  platform::MutexLock lock(mu_);
  return ReturnLocked(key);
}

size_t ReportIconCache::EntryCount() {
  platform::MutexLock lock(mu_);
  return entries_.size();
}

size_t ReportIconCache::TrackedKeyCount() {
  platform::MutexLock lock(mu_);
  return revisions_.size();
}

int64_t ReportIconCache::StoredTime(const IconCacheKey& key) {
  platform::MutexLock lock(mu_);
  auto it = entries_.find(key);
  return it == entries_.end() ? -1 : it->second.stored_ns;
}

std::shared_ptr<platform::Mutex> ReportIconCache::AcquireKeyLock(const IconCacheKey& key) {
  platform::MutexLock guard(key_locks_mu_);
  auto it = key_locks_.find(key);
  // A listed key whose mutex has died falls through and gets a new one in the same slot. Only an
  // unlisted key sets off the sweep, once 512 are listed, and as live locks survive it, the map
  // can grow past 512.
  if (it != key_locks_.end()) {
    if (auto live = it->second.lock()) return live;
  } else if (key_locks_.size() >= kKeyLockSweepAt) {
    std::erase_if(key_locks_, [](const auto& entry) { return entry.second.expired(); });
  }
  auto lock = std::make_shared<platform::Mutex>();
  key_locks_[key] = lock;
  return lock;
}

size_t ReportIconCache::KeyLockCount() {
  platform::MutexLock guard(key_locks_mu_);
  return key_locks_.size();
}

bool ReportIconCache::RegisterInvalidationSubscriber(const std::shared_ptr<IconInvalidationSubscriber>& subscriber) {
  if (!subscriber || !subscriber->callable) return false;
  platform::MutexLock lock(subscribers_mu_);
  PruneSubscribers(subscribers_);
  if (subscribers_.size() >= kMaxIconSubscribers) return false;
  subscribers_.push_back(subscriber);
  return true;
}

void ReportIconCache::NotifyInvalidation(const IconCacheKey& key, uint64_t revision, bool has_bitmap, bool removed) {
  if (revision == 0) return;
  // Strong references are gathered under the lock and called without it: a callback may then
  // register a subscriber itself, and none is destroyed in the middle of its call.
  std::vector<std::shared_ptr<IconInvalidationSubscriber>> live;
  {
    platform::MutexLock lock(subscribers_mu_);
    PruneSubscribers(subscribers_);
    for (const auto& weak : subscribers_) {
      if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
  }
  for (const auto& subscriber : live) {
    try {
      subscriber->callable(key, revision, has_bitmap, removed);
    } catch (...) {
    }
  }
}

IconBitmap GetCachedFileIcon(ReportIconCache& cache, std::u16string_view path) {
  if (path.empty()) return {};
  return cache.Get(MakeIconCacheKey(path, kReportIconSize));
}

IconBitmap LoadFileIconNow(ReportIconCache& cache, FileIconProvider& provider, std::u16string_view path,
                           ComStartup com_startup) {
  if (path.empty()) return {};
  const HRESULT hr = com_startup(nullptr, kComApartmentThreadedNoOle1);
  const IconCacheKey key = MakeIconCacheKey(path, kPreviewIconSize);
  IconBitmap bitmap;
  try {
    // The result and its tracker live until the end of this block, so Commit can still raise the
    // key's record, and both are gone before COM is closed.
    IconLoadResult result = LoadFileIcon(cache, provider, path, kPreviewIconSize, IsComReady(hr));
    bitmap = cache.Commit(key, result);
  } catch (...) {
    bitmap = {};
  }
  // Each successful start needs its own CoUninitialize, including S_FALSE on a thread that had COM
  // already; a failed start must not be balanced.
  if (hr >= 0) CoUninitialize();
  return bitmap;
}

}  // namespace sarnovel
