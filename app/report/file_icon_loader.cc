/*
 * Turns a row's request into a keyed job and carries it to a pool worker and back. Request records
 * the row and queues the job, ScheduleDrain posts a task, DrainOne loads a job there, and
 * DeliverIconResult commits the result, schedules the next drain and calls the rows. Changes
 * announced by the cache take a second route: OnIconInvalidated gathers notes and
 * FlushIconInvalidations calls the rows they concern. Both routes share one SharedState, whose
 * mutex is released before row callbacks and posts because those paths lock it again.
 */
#include "app/report/file_icon_loader.h"

#include <algorithm>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/report/icon_cache.h"
#include "app/report/icon_load_step.h"
#include "app/report/icon_types.h"
#include "app/report/ui_task_poster_gate.h"
#include "platform/os/mutex.h"

namespace sarnovel {
namespace {

// A row attached to one job: that job's delivery serves it at most once, and it goes when the job
// does.
struct IconWaiter {
  IconRequestToken token;
  std::function<void()> callback;
};

// A row that hears invalidations of its latest key. There is one entry per token, and it outlives
// jobs.
struct IconRequester {
  IconRequestToken token;
  IconCacheKey key;
  std::function<void()> callback;
  // Set by a flush that reported the key removed. The next Request for the same key is refused and
  // clears it, so a row that asks again while redrawing does not start load after load for a file
  // without an icon.
  bool suppressed = false;
};

// What is known of one key until the next flush. Notes for the same key are merged, and the
// revision decides which report wins.
struct IconInvalidationNote {
  IconCacheKey key;
  uint64_t revision = 0;
  bool has_bitmap = false;
  bool removed = false;
};

using Callbacks = std::vector<std::function<void()>>;

}  // namespace

class ReportFileIconLoader::Impl {
 public:
  // One load of one key. With pending set it is in the pending deque, with parked set in the
  // parked one; with neither, while still listed in jobs, a worker has it or its delivery is under
  // way.
  struct Job {
    IconCacheKey key;
    std::u16string path;  // as the adapter gave it: the load uses it
    int32_t pixel_size = kReportIconSize;
    std::list<IconWaiter> waiters;  // oldest first
    bool pending = false;
    bool parked = false;
  };
  using JobRef = std::shared_ptr<Job>;

  // Shared because tasks on the pool and the UI thread may outlive the loader; shut_down tells
  // them that it is gone.
  struct SharedState {
    std::shared_ptr<detail::UiTaskPosterGate> gate;
    std::shared_ptr<FileIconProvider> provider;
    std::shared_ptr<ReportIconCache> cache;
    IconTaskPool* pool = nullptr;
    // Also guards each listed job's waiters and its pending and parked marks.
    platform::Mutex mu;
    std::deque<JobRef> pending GUARDED_BY(mu);  // front: newest
    std::deque<JobRef> parked GUARDED_BY(mu);   // front: newest
    // Lists a job until its delivery, also while it is being loaded and in neither deque, so a
    // second request for the key joins it instead of loading twice.
    std::unordered_map<IconCacheKey, JobRef, IconCacheKeyHash> jobs GUARDED_BY(mu);
    std::list<IconRequester> requesters GUARDED_BY(mu);  // oldest first
    std::vector<IconInvalidationNote> notes GUARDED_BY(mu);
    // Owned here for as long as the loader listens. Its callable holds the state only weakly, so
    // the two do not keep each other alive.
    std::shared_ptr<IconInvalidationSubscriber> subscriber GUARDED_BY(mu);
    bool registered GUARDED_BY(mu) = false;
    // True from the first note until the flush runs, so notes arriving in between share one posted
    // task.
    bool flush_scheduled GUARDED_BY(mu) = false;
    bool invalidate_all GUARDED_BY(mu) = false;
    bool shut_down GUARDED_BY(mu) = false;
    // Stays true from the post until the delivery has removed the job, not just until the worker
    // starts. That is what keeps a loader to one load at a time.
    bool drain_scheduled GUARDED_BY(mu) = false;
  };
  using StateRef = std::shared_ptr<SharedState>;

  static void ScheduleDrain(const StateRef& s);
  static void DrainOne(const StateRef& s, bool com_ready);
  static void DeliverIconResult(const StateRef& s, const JobRef& job, const IconCacheKey& key,
                                const IconLoadResult& result, const std::function<void()>& finish);
  static void FinishJob(const StateRef& s, const JobRef& job);
  static void OnIconInvalidated(const std::weak_ptr<SharedState>& weak, const IconCacheKey& key, uint64_t revision,
                                bool has_bitmap, bool removed);
  static void FlushIconInvalidations(const std::weak_ptr<SharedState>& weak);
  // The oldest pending job moves to the front of the parked ones.
  static void ParkOldestPendingLocked(SharedState& s) REQUIRES(s.mu);
  // Calls each callback on this thread unless the loader shut down meanwhile.
  static void CallUnlessShutDown(const StateRef& s, Callbacks& callbacks);

  // Null after Shutdown, which is how later calls know to do nothing.
  StateRef state;
};

using Impl = ReportFileIconLoader::Impl;

// Needs a non-empty pending deque; the callers come here only when it holds kMaxPendingIconJobs
// jobs.
void Impl::ParkOldestPendingLocked(SharedState& s) {
  JobRef job = std::move(s.pending.back());
  s.pending.pop_back();
  job->pending = false;
  job->parked = true;
  // With both deques full the oldest parked job is given up and its waiters are not called. Asking
  // for f0 to f192 in turn has parked f0 to f95 by f191; f192 then pushes out f96, and f0 is
  // dropped to make room.
  if (s.parked.size() >= kMaxParkedIconJobs) {
    JobRef dropped = std::move(s.parked.back());
    s.parked.pop_back();
    dropped->parked = false;
    // Leaving the map entry would make a later request join a job that no deque holds and no drain
    // would load.
    auto it = s.jobs.find(dropped->key);
    if (it != s.jobs.end() && it->second == dropped) s.jobs.erase(it);
  }
  s.parked.push_front(std::move(job));
}

void Impl::CallUnlessShutDown(const StateRef& s, Callbacks& callbacks) {
  // The lock is released before each call, because a callback may call Request, Forget or
  // Shutdown, which take it too.
  for (auto& callback : callbacks) {
    {
      // A callback may destroy the loader; the rest are then not called.
      platform::MutexLock lock(s->mu);
      if (s->shut_down) return;
    }
    if (callback) callback();
  }
}

void Impl::ScheduleDrain(const StateRef& s) {
  {
    platform::MutexLock lock(s->mu);
    // Turning callers away loses nothing: whoever finishes the running job schedules the next one.
    if (s->shut_down || s->drain_scheduled || (s->pending.empty() && s->parked.empty())) return;
    s->drain_scheduled = true;
  }
  bool posted = false;
  try {
    posted = s->pool->Post([s](bool com_ready) { DrainOne(s, com_ready); });
  } catch (...) {
    posted = false;
  }
  if (!posted) {
    // Nothing retries by itself: the next request or delivery schedules again.
    platform::MutexLock lock(s->mu);
    if (!s->shut_down) s->drain_scheduled = false;
  }
}

void Impl::DrainOne(const StateRef& s, bool com_ready) {
  JobRef job;
  {
    platform::MutexLock lock(s->mu);
    if (s->shut_down) {
      s->drain_scheduled = false;
      return;
    }
    // Parked jobs get a turn only when nothing is pending. Both deques give up their front, so
    // each is worked newest first.
    std::deque<JobRef>& from = !s->pending.empty() ? s->pending : s->parked;
    if (from.empty()) {
      s->drain_scheduled = false;
      return;
    }
    job = std::move(from.front());
    from.pop_front();
    // Clearing both marks makes the job count as being loaded; it stays in jobs, where Request can
    // still add waiters.
    job->pending = false;
    job->parked = false;
  }
  // The way out for a load whose delivery cannot happen. Without it the job would stay listed and
  // drain_scheduled set, and the loader would load nothing more.
  const std::function<void()> finish = [s, job] { FinishJob(s, job); };
  try {
    IconLoadResult result;
    try {
      result = LoadFileIcon(*s->cache, *s->provider, job->path, job->pixel_size, com_ready);
    } catch (...) {
      result = IconLoadResult{};  // Untracked: commits nothing new
    }
    std::function<void()> deliver = [s, job, key = job->key, result = std::move(result), finish] {
      DeliverIconResult(s, job, key, result, finish);
    };
    // The gate gets finish as its fallback as well. A second run changes nothing, since the job is
    // no longer found.
    if (!s->gate->Post(std::move(deliver), finish)) finish();
  } catch (...) {
    finish();
  }
}

void Impl::DeliverIconResult(const StateRef& s, const JobRef& job, const IconCacheKey& key,
                             const IconLoadResult& result, const std::function<void()>& finish) {
  try {
    {
      // Shutdown may have dropped the job while it was loading; a result without its listed job
      // must not reach the cache.
      platform::MutexLock lock(s->mu);
      auto it = s->jobs.find(key);
      if (s->shut_down || it == s->jobs.end() || it->second != job) {
        // FinishJob takes mu itself.
        lock.Unlock();
        FinishJob(s, job);
        return;
      }
    }
    bool changed = false;
    bool notify = false;
    const bool has_bitmap = static_cast<bool>(s->cache->Commit(key, result, &changed, &notify));
    // Without a bitmap, an Unchanged or Changed outcome does not count as a removal; any other
    // outcome does, and makes the flush suppress the rows' next request.
    const bool quiet = result.outcome == IconLoadOutcome::Unchanged || result.outcome == IconLoadOutcome::Changed;
    if (notify) s->cache->NotifyInvalidation(key, result.revision, has_bitmap, !has_bitmap && !quiet);
    Callbacks bundle;
    bool found = false;
    bool registered = false;
    {
      platform::MutexLock lock(s->mu);
      // Looked up again because mu was free during the commit. Taking the waiters only now
      // includes rows that joined during the load.
      auto it = s->jobs.find(key);
      if (it != s->jobs.end() && it->second == job) {
        for (IconWaiter& waiter : job->waiters) bundle.push_back(std::move(waiter.callback));
        job->waiters.clear();
        s->jobs.erase(it);
        s->drain_scheduled = false;
        registered = s->registered;
        found = true;
      }
    }
    if (!found) return;
    // Done before the callbacks, so the next load can start while rows redraw and is not lost if a
    // callback throws.
    ScheduleDrain(s);
    // A registered loader's rows hear of a change through the invalidation flush instead.
    if (!(notify && registered) && (has_bitmap || changed || quiet)) CallUnlessShutDown(s, bundle);
  } catch (...) {
    finish();
  }
}

void Impl::FinishJob(const StateRef& s, const JobRef& job) {
  bool reschedule = false;
  {
    platform::MutexLock lock(s->mu);
    if (!job) {
      s->drain_scheduled = false;
      reschedule = true;
    } else {
      auto it = s->jobs.find(job->key);
      // The key alone is not enough: once a delivery has erased this job, a callback may have
      // queued a new one for the same key. Erasing that one would lose it, and clearing
      // drain_scheduled would allow a second drain.
      if (it != s->jobs.end() && it->second == job) {
        s->jobs.erase(it);
        s->drain_scheduled = false;
        reschedule = true;
      }
    }
  }
  if (reschedule) ScheduleDrain(s);
}

void Impl::OnIconInvalidated(const std::weak_ptr<SharedState>& weak, const IconCacheKey& key, uint64_t revision,
                             bool has_bitmap, bool removed) {
  StateRef s = weak.lock();
  if (!s || revision == 0) return;
  bool post = false;
  {
    platform::MutexLock lock(s->mu);
    if (s->shut_down) return;
    auto has_requester = [&s](const IconCacheKey& k) REQUIRES(s->mu) {
      return std::any_of(s->requesters.begin(), s->requesters.end(),
                         [&k](const IconRequester& r) { return r.key == k; });
    };
    // Keys that no row asks about leave no note and post no task.
    if (!has_requester(key)) return;
    if (!s->invalidate_all) {
      auto note = std::find_if(s->notes.begin(), s->notes.end(),
                               [&key](const IconInvalidationNote& n) { return n.key == key; });
      if (note != s->notes.end()) {
        // An older revision must not overwrite a newer one: after revision 5 a report of 4 is
        // ignored, while a second 5 replaces the first.
        if (revision >= note->revision) {
          note->revision = revision;
          note->has_bitmap = has_bitmap;
          note->removed = removed;
        }
      } else {
        // Rows may have been forgotten or moved to other keys since a note was made; such notes go
        // before the cap is checked.
        std::erase_if(s->notes, [&has_requester, &s](const IconInvalidationNote& n)
                                    REQUIRES(s->mu) { return !has_requester(n.key); });
        if (s->notes.size() < kMaxIconNotes) {
          s->notes.push_back({key, revision, has_bitmap, removed});
        } else {
          s->notes.clear();
          s->invalidate_all = true;
        }
      }
    }
    if (!s->flush_scheduled) {
      s->flush_scheduled = true;
      post = true;
    }
  }
  if (!post) return;
  std::weak_ptr<SharedState> w = s;
  // Only the flag is reset. The notes stay and go out with the flush that the next noted
  // invalidation posts.
  std::function<void()> fallback = [w] {
    if (StateRef state = w.lock()) {
      platform::MutexLock lock(state->mu);
      if (!state->shut_down) state->flush_scheduled = false;
    }
  };
  bool posted = false;
  try {
    posted = s->gate->Post([w] { FlushIconInvalidations(w); }, fallback);
  } catch (...) {
    posted = false;
  }
  if (!posted) fallback();
}

void Impl::FlushIconInvalidations(const std::weak_ptr<SharedState>& weak) {
  StateRef s = weak.lock();
  if (!s) return;
  Callbacks callbacks;
  {
    platform::MutexLock lock(s->mu);
    if (!s->shut_down) {
      if (s->invalidate_all) {
        for (IconRequester& r : s->requesters) {
          r.suppressed = false;
          callbacks.push_back(r.callback);
        }
      } else {
        for (const IconInvalidationNote& note : s->notes) {
          for (IconRequester& r : s->requesters) {
            if (r.key != note.key) continue;
            r.suppressed = note.removed;
            // Copied, not moved: the requester keeps its callback for later invalidations.
            callbacks.push_back(r.callback);
          }
        }
      }
    }
    // Cleared before the callbacks run, so an invalidation raised by one of them makes a fresh
    // note and posts another flush.
    s->notes.clear();
    s->flush_scheduled = false;
    s->invalidate_all = false;
  }
  CallUnlessShutDown(s, callbacks);
}

ReportFileIconLoader::ReportFileIconLoader(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                                           std::shared_ptr<ReportIconCache> cache)
    : ReportFileIconLoader(std::move(poster), std::move(provider), std::move(cache), ReportIconWorkerPool::Instance()) {
}

ReportFileIconLoader::ReportFileIconLoader(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                                           std::shared_ptr<ReportIconCache> cache, IconTaskPool& pool)
    : impl_(std::make_unique<Impl>()) {
  auto state = std::make_shared<Impl::SharedState>();
  state->gate = std::make_shared<detail::UiTaskPosterGate>(std::move(poster));
  state->provider = std::move(provider);
  state->cache = std::move(cache);
  state->pool = &pool;
  std::weak_ptr<Impl::SharedState> weak = state;
  auto subscriber = std::make_shared<IconInvalidationSubscriber>();
  subscriber->callable = [weak](const IconCacheKey& key, uint64_t revision, bool has_bitmap, bool removed) {
    Impl::OnIconInvalidated(weak, key, revision, has_bitmap, removed);
  };
  // With 64 loaders listening already, this one only hears of its own results.
  if (state->cache->RegisterInvalidationSubscriber(subscriber)) {
    platform::MutexLock lock(state->mu);
    state->subscriber = std::move(subscriber);
    state->registered = true;
  }
  impl_->state = std::move(state);
}

ReportFileIconLoader::~ReportFileIconLoader() { Shutdown(); }

bool ReportFileIconLoader::Request(std::u16string_view path, IconRequestToken token, std::function<void()> callback) {
  try {
    if (!impl_ || !impl_->state || path.empty() || !callback) return false;
    const Impl::StateRef& s = impl_->state;
    const IconCacheKey key = MakeIconCacheKey(path, kReportIconSize);
    bool refuse = false;
    {
      platform::MutexLock lock(s->mu);
      if (s->shut_down) return false;
      // The entry is updated or added before the refusals below, so a row told false still hears
      // of later changes to its key. Moving it to the end marks it newest, as a full list drops
      // its front.
      auto it = std::find_if(s->requesters.begin(), s->requesters.end(),
                             [&token](const IconRequester& r) { return r.token == token; });
      if (it != s->requesters.end()) {
        // A row whose last flush reported its key removed is refused once for that key.
        refuse = it->key == key && it->suppressed;
        it->key = key;
        it->callback = callback;
        it->suppressed = false;
        s->requesters.splice(s->requesters.end(), s->requesters, it);
      } else {
        if (s->requesters.size() >= kMaxIconRequesters) s->requesters.pop_front();
        s->requesters.push_back({token, key, callback, false});
      }
    }
    if (refuse) return false;
    // An entry younger than 2 s is not loaded again: redraws after a delivery start no loads.
    if (!s->cache->IsStale(key)) return false;
    {
      platform::MutexLock lock(s->mu);
      // mu was released for the staleness check, so shut_down has to be read again.
      if (s->shut_down) return false;
      auto it = s->jobs.find(key);
      if (it == s->jobs.end()) {
        if (s->pending.size() >= kMaxPendingIconJobs) Impl::ParkOldestPendingLocked(*s);
        auto job = std::make_shared<Impl::Job>();
        job->key = key;
        job->path.assign(path);
        job->waiters.push_back({token, std::move(callback)});
        job->pending = true;
        s->jobs.emplace(key, job);
        s->pending.push_front(std::move(job));
      } else {
        Impl::JobRef job = it->second;
        auto waiter = std::find_if(job->waiters.begin(), job->waiters.end(),
                                   [&token](const IconWaiter& w) { return w.token == token; });
        // The same row asking again replaces its callback, so one delivery does not call it twice.
        if (waiter != job->waiters.end()) {
          waiter->callback = std::move(callback);
          job->waiters.splice(job->waiters.end(), job->waiters, waiter);
        } else {
          // The waiter pushed out may still be called as a requester when a notification goes out.
          if (job->waiters.size() >= kMaxIconWaiters) job->waiters.pop_front();
          job->waiters.push_back({token, std::move(callback)});
        }
        if (job->pending) {
          if (s->pending.front() != job) {
            s->pending.erase(std::find(s->pending.begin(), s->pending.end(), job));
            s->pending.push_front(job);
          }
        } else if (job->parked) {
          // Taken out before another job is parked. With 96 parked jobs this leaves 95, so nothing
          // is dropped; the other way round, the dropped job could be this very one.
          s->parked.erase(std::find(s->parked.begin(), s->parked.end(), job));
          job->parked = false;
          if (s->pending.size() >= kMaxPendingIconJobs) Impl::ParkOldestPendingLocked(*s);
          job->pending = true;
          s->pending.push_front(job);
        }
        // Otherwise it is being loaded: its delivery serves the new waiter.
      }
    }
    // Needed after joining a job too: this is where a drain that the pool refused earlier is tried
    // again.
    Impl::ScheduleDrain(s);
    return true;
  } catch (...) {
    return false;
  }
}

void ReportFileIconLoader::Forget(IconRequestToken token) {
  if (!impl_ || !impl_->state) return;
  Impl::SharedState& s = *impl_->state;
  // Declared before the lock and so destroyed after it: what the callback owns may run code that
  // takes mu.
  std::function<void()> released;
  platform::MutexLock lock(s.mu);
  if (s.shut_down) return;
  auto it = std::find_if(s.requesters.begin(), s.requesters.end(),
                         [&token](const IconRequester& r) { return r.token == token; });
  // Waiters are left alone, so a job already queued can still call the forgotten row.
  if (it != s.requesters.end()) {
    released = std::move(it->callback);
    s.requesters.erase(it);
  }
}

void ReportFileIconLoader::Shutdown() {
  if (!impl_ || !impl_->state) return;
  // Moving the state out makes a second call, such as the destructor's after an explicit Shutdown,
  // return at once.
  Impl::StateRef s = std::move(impl_->state);
  // What the lists held dies after the lock is released: callbacks may own anything.
  std::deque<Impl::JobRef> pending;
  std::deque<Impl::JobRef> parked;
  std::unordered_map<IconCacheKey, Impl::JobRef, IconCacheKeyHash> jobs;
  std::list<IconRequester> requesters;
  std::shared_ptr<IconInvalidationSubscriber> subscriber;
  std::vector<std::list<IconWaiter>> waiters;
  {
    platform::MutexLock lock(s->mu);
    s->shut_down = true;
    // A job being loaded keeps living in its task: its waiters go now, on this thread.
    for (auto& entry : s->jobs) {
      waiters.push_back(std::move(entry.second->waiters));
      entry.second->waiters.clear();
    }
    pending.swap(s->pending);
    parked.swap(s->parked);
    jobs.swap(s->jobs);
    requesters.swap(s->requesters);
    s->notes.clear();
    s->flush_scheduled = false;
    s->invalidate_all = false;
    s->registered = false;
    s->drain_scheduled = false;
    subscriber = std::move(s->subscriber);
  }
  // Done with mu free, since the fallbacks handed to the gate take it.
  s->gate->Close();
}

}  // namespace sarnovel
