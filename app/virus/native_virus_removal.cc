/*
 * Deletes chosen threats from the session's list on a background thread and publishes progress as
 * it goes. RemoveThreats checks the request and copies the work under state_mutex, then starts
 * RemoveThreatsLoop, which locates each file, checks it against the roots recorded for that threat
 * and passes it to the remover. `cleaning` keeps a second removal out from the moment the work is
 * copied until the final update has been published. File work, publishing and joining are done
 * without holding state_mutex.
 */
#include <set>
#include <system_error>

#include "app/foundation/base/file_queries.h"
#include "app/virus/native_virus_file_remover.h"
#include "app/virus/native_virus_session_impl.h"
#include "platform/os/mutex.h"

namespace sarnovel::virus {
namespace {

// Compared with `>`, so a gap of exactly 100000000 ns (100 ms) already publishes.
constexpr int64_t kCleanProgressIntervalNs = 99999999;

// Skips the first character without checking that it is a slash. "/a/b" gives "a" and "b"; "/a/"
// gives "a" and an empty part, which is how a trailing slash gets a path rejected below.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 1;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path lies below one of the roots, compared component by component; a path with an
// empty, "." or ".." component never does.
bool IsBelowAnyRoot(const std::string& path, const std::vector<std::string>& roots) {
  if (path.empty() || path.front() != '/') return false;
  const std::vector<std::string_view> parts = Components(path);
  for (std::string_view part : parts) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  for (const std::string& root : roots) {
    // Splitting "/" would give one empty part that equals no component, so it is turned into no
    // parts, which every accepted path lies below. An empty root would act the same way; StartScan
    // and SeedThreats leave empty roots out.
    std::vector<std::string_view> root_parts = root == "/" ? std::vector<std::string_view>{} : Components(root);
    // The path must be longer than the root, so the root itself never counts. For root "/a/b",
    // "/a/b/c" matches, while "/a/bc/d" fails on its second part.
    if (root_parts.size() >= parts.size()) continue;
    bool below = true;
    for (size_t i = 0; i < root_parts.size() && below; ++i) below = root_parts[i] == parts[i];
    if (below) return true;
  }
  return false;
}

}  // namespace

// True means only that the thread was started; results arrive through the callback. Apart from a
// failed thread start, a false return leaves the threat list and the last clean update as they
// were.
bool NativeVirusSession::Impl::RemoveThreats(std::vector<uint64_t> indexes, CleanCallback callback) {
  if (indexes.empty()) return false;
  {
    // Tested before JoinClean, which would otherwise block the caller until the running removal
    // ends.
    platform::MutexLock lock(state_mutex);
    if (cleaning) return false;
  }
  // A finished thread stays joinable until joined, and assigning over a joinable std::thread
  // terminates the process.
  JoinClean();
  auto state = sessions::MakeNotificationState<NativeVirusCleanUpdate>(std::move(callback));
  std::vector<RemovalItem> work;
  std::shared_ptr<CleanState> previous;
  NativeVirusCleanUpdate copy;
  {
    // The lock was released during the join, so `cleaning` is tested again here, together with
    // setting it.
    platform::MutexLock lock(state_mutex);
    if (!ready || scanning || cleaning || stopping || !remover) return false;
    std::set<uint64_t> seen;
    for (uint64_t index : indexes) {
      // Duplicates are dropped so that `total` matches the work: indexes 3, 3, 5 make two items.
      if (!seen.insert(index).second) continue;
      // One unknown index refuses the whole request, before anything is changed.
      if (index >= threats.size() || threats[index].index != index) return false;
      if (threats[index].removed) continue;
      work.push_back({index, threats[index].path, threats[index].file});
    }
    if (work.empty()) return false;
    clean_update = NativeVirusCleanUpdate();
    cut_off_threats.clear();
    clean_update.state = NativeVirusCleanState::Running;
    clean_update.total = work.size();
    cleaning = true;
    clean_cancel.store(false);
    previous = std::exchange(clean_state, state);
    copy = clean_update;
  }
  if (previous) sessions::Close(*previous);
  PublishClean(state, copy);
  try {
    platform::MutexLock lock(thread_mutex);
    removal_thread =
        std::thread([this, work = std::move(work), state]() mutable { RemoveThreatsLoop(std::move(work), state); });
  } catch (const std::system_error&) {
    {
      // No loop will run to clear `cleaning`, so it is cleared here; otherwise JoinClean would
      // keep waiting.
      platform::MutexLock lock(state_mutex);
      cleaning = false;
      clean_update.state = NativeVirusCleanState::CompletedWithFailures;
      clean_update.lastError = u"Could not start the virus cleanup worker.";
      copy = clean_update;
    }
    PublishFinalClean(state, copy);
    clean_cv.NotifyAll();
    return false;
  }
  return true;
}

void NativeVirusSession::Impl::RemoveThreatsLoop(std::vector<RemovalItem> work, std::shared_ptr<CleanState> state) {
  int64_t last_publication = 0;
  // Cancellation is looked at between items, so a deletion already begun is carried through.
  for (size_t i = 0; i < work.size() && !clean_cancel.load(); ++i) {
    const auto& [index, path, file] = work[i];
    std::vector<std::string> roots;
    {
      platform::MutexLock lock(state_mutex);
      // Without an entry `roots` stays empty, and the root check then refuses the file.
      if (index < threat_roots.size()) roots = threat_roots[index];
    }
    std::u16string error;
    // A name that is not UTF-8 came in display form: the file it stands for is found first, and
    // only a file below a folder its scan covered is ever deleted.
    bool cut_off = false;
    const std::u16string target = FindThreatFile(path, file, &cut_off);
    bool ok = !target.empty() && IsBelowAnyRoot(ToFileSystemPath(target), roots);
    if (ok) {
      ok = remover->Remove(target, file, error);
    } else {
      error = u"Failed to delete the threat.";
    }
    NativeVirusCleanUpdate copy;
    {
      platform::MutexLock lock(state_mutex);
      ++clean_update.processed;
      clean_update.currentPath = path;
      if (ok) {
        ++clean_update.removed;
        if (index < threats.size()) {
          threats[index].removed = true;
          clean_update.removedBytes += threats[index].sizeBytes;
        }
      } else {
        ++clean_update.failed;
        clean_update.lastError = error;
        if (cut_off) cut_off_threats.push_back(index);
      }
      copy = clean_update;
    }
    const int64_t now = SteadyNowNs();
    // Updates skipped here lose nothing: the counts add up in clean_update and the final update
    // carries them.
    if (i == 0 || now - last_publication > kCleanProgressIntervalNs) {
      last_publication = now;
      PublishClean(state, copy);
    }
  }
  NativeVirusCleanUpdate final_copy;
  {
    platform::MutexLock lock(state_mutex);
    // Cancellation takes precedence over failures, even when the flag is set after the last item.
    clean_update.state = clean_cancel.load()       ? NativeVirusCleanState::Cancelled
                         : clean_update.failed > 0 ? NativeVirusCleanState::CompletedWithFailures
                                                   : NativeVirusCleanState::Completed;
    final_copy = clean_update;
  }
  PublishFinalClean(state, final_copy);
  {
    platform::MutexLock lock(state_mutex);
    cleaning = false;
  }
  clean_cv.NotifyAll();
}

// Threats whose removal failed in the latest run while the name search was cut off; the list is
// emptied when a new removal starts.
std::vector<uint64_t> NativeVirusSession::SearchCutOffThreats() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->cut_off_threats;
}

void NativeVirusSession::Impl::JoinClean() {
  {
    platform::MutexLock lock(state_mutex);
    clean_cv.Wait(lock, [this]() REQUIRES(state_mutex) { return !cleaning || stopping; });
  }
  // Joined without state_mutex, which the loop may still need to finish when `stopping` ended the
  // wait early.
  std::thread removal = TakeThread(&Impl::removal_thread);
  if (removal.joinable()) removal.join();
}

}  // namespace sarnovel::virus
