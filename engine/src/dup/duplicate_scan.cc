#include "engine/src/dup/duplicate_scan.h"

#include <malloc.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "engine/src/core/large_buffers.h"
#include "engine/src/fs/full_path.h"
#include "engine/src/fs/walk.h"
#include "engine/src/hash/drive_kind.h"
#include "engine/src/hash/file_hash.h"
#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"
#include "engine/src/hash/regular_file.h"
#include "engine/src/hash/xxh32.h"
#include "engine/src/large/scan_walk.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"
#include "engine/src/scan/scan_runner.h"
#include "engine/src/scan/text_pool.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using duplicate::CandidateList;
using duplicate::DuplicateCandidate;

// Records a scan's list has room for before it first grows. Room never written is address space
// only; a list grown by doubling would hold two copies at each step (the last one, at 16,384 of
// 19,539 files, held 1.5 MB more at the walk's peak). A rescan cannot size it from the cache,
// which does not remember files whose size no other file had.
constexpr std::size_t kScanRoom = std::size_t{1} << 20;

class CandidateVisitor : public FileVisitor {
 public:
  // `expected`: how many files the cache remembers (0 on a first scan).
  CandidateVisitor(sn_product_scan* scan, const ScanWalk& walk, CandidateList& candidates, std::size_t expected)
      : scan_(scan), walk_(walk), candidates_(candidates), paths_(expected), advised_(expected != 0) {
    try {
      Reserve(std::max(kScanRoom, 2 * expected));
    } catch (const std::bad_alloc&) {
      // Grown by doubling instead.
    }
  }

  void OnFile(const WalkedFile& file) override {
    RecordScanProgress(scan_, file.path, file.size);
    if (!walk_.Keeps(file)) return;  // no size filter: empty files are candidates too
    // The walk's size, times and identity are kept: nothing is stat'ed again, and a file whose
    // keys come from the cache is never opened.
    // The walk's name is the end of its path.
    const auto name_start = static_cast<uint32_t>(file.path.size() - file.name.size());
    if (candidates_.size() == candidates_.capacity()) Reserve(candidates_.size() * 2);
    candidates_.push_back(DuplicateCandidate{paths_.Make(file.path),
                                             name_start,
                                             false,
                                             {},
                                             file.size,
                                             file.modified_ticks,
                                             file.modified_utc,
                                             {},
                                             duplicate::FileIdentity{file.device, file.inode},
                                             hash::DuplicateHashCache::kNone,
                                             /*identity_known=*/true});
  }

 private:
  // Room for `count` records, on a rescan advised as huge pages before its first write: its list
  // is written in one pass, and each small page would cost its own fault.
  void Reserve(std::size_t count) {
    candidates_.reserve(count);
    if (advised_) CandidateList::allocator_type::AdviseBlock(candidates_.data(), candidates_.capacity());
  }

  sn_product_scan* scan_;
  const ScanWalk& walk_;
  CandidateList& candidates_;
  // The paths are carved out of large chunks (a first scan's too: without a header per block they
  // take 0.2 MB less on 20,000 files); the rows that share them keep their chunks alive.
  TextPool paths_;
  // A rescan's list and paths are asked for in huge pages; a first scan's are not, as the last,
  // part-filled huge page would add to its peak.
  const bool advised_;
};

// What the row builder reads of a member, viewing the candidate.
struct MemberRow {
  const SharedText& path;
  std::u16string_view name;
  int64_t size;
  uint64_t modified;
  uint64_t modified_utc;
  bool identity_known;  // the walk's device and inode, which the clean checks
  uint64_t device;
  uint64_t inode;
};

// The members of a group as rows, for the row builder.
class MemberRows {
 public:
  class Iterator {
   public:
    explicit Iterator(duplicate::Members::const_iterator it) : it_(it) {}
    MemberRow operator*() const {
      const DuplicateCandidate& c = **it_;
      return MemberRow{c.path,           c.name(),          c.size,          c.modified, c.modified_utc,
                       c.identity_known, c.identity.device, c.identity.inode};
    }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return it_ != other.it_; }

   private:
    duplicate::Members::const_iterator it_;
  };
  explicit MemberRows(const duplicate::Members& members) : members_(members) {}
  Iterator begin() const { return Iterator(members_.begin()); }
  Iterator end() const { return Iterator(members_.end()); }
  bool empty() const { return members_.empty(); }

 private:
  const duplicate::Members& members_;
};

// Files up to this size are read whole by the first pass: one read instead of a head read, a
// tail open and a whole-file open later, for about the cost of copying a few more pages.
constexpr int64_t kWholeReadLimit = 8 * hash::kEdgeBlock;
static_assert(kWholeReadLimit <= static_cast<int64_t>(hash::kFileReadBlock), "read into the thread's buffer");

// The head key of a file over 150 bytes, as HashFileEdge gives it, from a read of the whole file
// when it still has the walk's size; the tail and whole-content hashes come with it.
bool SampleWholeFile(const duplicate::SampleWorkItem& item, std::string& out) {
  hash::RegularFile file;
  if (!file.Open(item.path, /*sequential=*/false, item.reach)) return false;
  unsigned char* buffer = hash::ThreadReadBuffer();
  if (buffer == nullptr) return false;
  const bool whole = file.info().st_size == item.size;
  const int64_t head = std::min(item.size, hash::kEdgeBlock);
  const int64_t wanted = whole ? item.size : head;
  if (file.ReadAt(buffer, static_cast<std::size_t>(wanted), 0) != wanted) return false;
  const uint32_t head_hash = hash::Xxh32(buffer, static_cast<uint64_t>(head), 0);
  out = hash::Hash32Text(head_hash);
  item.identity = duplicate::FileIdentity{file.info().st_dev, file.info().st_ino};
  if (whole) {
    item.read_whole = true;
    // Within one block the head is the tail and the whole file.
    const bool one_block = item.size <= hash::kEdgeBlock;
    item.tail_hash = one_block ? head_hash : hash::Xxh32(buffer + (item.size - head), static_cast<uint64_t>(head), 0);
    item.whole_hash = one_block ? head_hash : hash::Xxh32(buffer, static_cast<uint64_t>(item.size), 0);
  }
  return true;
}

// The cache file read on a thread of its own while the tree is walked: the walk needs nothing of
// it, and where a core is free the two take about the longer of their times instead of the sum.
// Without a thread the file is read by Take. A load that fails, even for memory, is an empty cache.
// A file that states no entries (or no file at all, as before a first scan) is not worth a thread.
class CacheLoad {
 public:
  CacheLoad(std::u16string_view path, uint32_t stated_entries, const hash::CancelWord& cancel)
      : path_(path), cancel_(cancel) {
    if (!hash::IsDuplicateCacheUsable(path) || stated_entries == 0) return;
    try {
      thread_ = std::thread([this] { Load(); });
    } catch (const std::system_error&) {
      // Read in Take instead.
    }
  }
  CacheLoad(const CacheLoad&) = delete;
  CacheLoad& operator=(const CacheLoad&) = delete;
  ~CacheLoad() {
    if (thread_.joinable()) thread_.join();
  }

  hash::DuplicateHashCache Take() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      Load();
    }
    return std::move(cache_);
  }

 private:
  void Load() {
    try {
      cache_ = hash::LoadDuplicateHashCache(path_, cancel_, hash::CurrentUtcFileTime());
    } catch (...) {
      cache_ = hash::DuplicateHashCache();
    }
  }

  const std::u16string_view path_;
  const hash::CancelWord cancel_;
  hash::DuplicateHashCache cache_;
  std::thread thread_;
};

std::function<void()>& AfterWalkHook() {
  static std::function<void()> hook;
  return hook;
}

// A stage timer the pipeline can hold without knowing the handle.
std::shared_ptr<void> TimeStage(sn_product_scan* scan, PerformanceField field) {
  return std::make_shared<StageTimer>(scan, field);
}

}  // namespace

std::size_t RootUnitsOf(const std::vector<std::u16string>& roots, std::u16string_view path) {
  for (const std::u16string& root : roots) {
    if (root.empty() || !path.starts_with(root)) continue;
    if (root.back() == u'/' || (path.size() > root.size() && path[root.size()] == u'/')) return root.size();
  }
  return 0;
}

void SetAfterDuplicateWalkForTest(std::function<void()> hook) { AfterWalkHook() = std::move(hook); }

duplicate::PipelineFiles DuplicateFileTasks(sn_product_scan* scan, const std::vector<std::u16string>& roots,
                                            std::function<void(std::u16string_view root)> root_changed) {
  duplicate::PipelineFiles files;
  // The roots as the walk's paths begin with them; roots never nest (PrepareScanRoots).
  auto walked_roots = std::make_shared<std::vector<std::u16string>>();
  for (const std::u16string& root : roots) walked_roots->push_back(ToExtendedLengthPath(root));
  files.root_units = [walked_roots](std::u16string_view path) { return RootUnitsOf(*walked_roots, path); };
  // After a read that failed: a root that no longer opens through no link is told of.
  const auto checked = [walked_roots, root_changed = std::move(root_changed)](std::u16string_view path, bool ok) {
    if (ok || !root_changed || !ChangedSinceChecked(hash::ThreadRootOpenError())) return ok;
    const std::size_t units = RootUnitsOf(*walked_roots, path);
    if (units != 0) root_changed(path.substr(0, units));
    return ok;
  };
  files.sample = [checked](const duplicate::SampleWorkItem& item, std::string& out) {
    if (item.size > hash::kSmallFileLimit && item.size <= kWholeReadLimit)
      return checked(item.path, SampleWholeFile(item, out));
    struct stat opened {};
    const bool ok = item.size <= hash::kSmallFileLimit
                        ? hash::SampleHex(item.path, item.size, &out, &opened, &item.reach).ok()
                        : hash::HashFileEdge(item.path, item.size, /*from_tail=*/false, &out, &opened, &item.reach);
    if (ok) item.identity = duplicate::FileIdentity{opened.st_dev, opened.st_ino};
    return checked(item.path, ok);
  };
  files.tail = [checked](const duplicate::SampleWorkItem& item, std::string& out) {
    return checked(item.path, hash::BuildTailSampleKey(item, &out));
  };
  files.sample_ahead = [](std::u16string_view path, const duplicate::WalkedReach& reach, int64_t size) {
    return size > 0 &&
           hash::ReadAhead(path, reach, 0, static_cast<uint64_t>(size <= kWholeReadLimit ? size : hash::kEdgeBlock));
  };
  files.tail_ahead = [](std::u16string_view path, const duplicate::WalkedReach& reach, int64_t size) {
    return size > hash::kEdgeBlock &&
           hash::ReadAhead(path, reach, static_cast<uint64_t>(size - hash::kEdgeBlock), hash::kEdgeBlock);
  };
  files.full_ahead = [](std::u16string_view path, const duplicate::WalkedReach& reach, int64_t size) {
    return size > 0 &&
           hash::ReadAhead(path, reach, 0, std::min<uint64_t>(static_cast<uint64_t>(size), hash::kFileReadBlock));
  };
  files.full = [scan, checked](const duplicate::FullHashWorkItem& item, std::string& out) {
    uint32_t value = 0;
    if (!hash::HashFileContent(item.path, hash::CancelWord(&scan->scan_cancel), &value, &item.reach).ok())
      return checked(item.path, false);
    out = hash::Hash32Text(value);
    return true;
  };
  // Only files whose walk gave no identity are looked up, reached as the walk reached them.
  files.identity = [walked_roots](const std::u16string& path) -> std::optional<duplicate::FileIdentity> {
    hash::RegularFile file;
    if (!file.Open(path, /*sequential=*/false, duplicate::WalkedReach{RootUnitsOf(*walked_roots, path), {}}))
      return std::nullopt;
    return duplicate::FileIdentity{static_cast<uint64_t>(file.info().st_dev),
                                   static_cast<uint64_t>(file.info().st_ino)};
  };
  return files;
}

sn_status RunDuplicateScan(sn_product_scan* scan, const OwnedRequest& request) {
  const auto cancelled = [scan] { return IsScanCancelled(scan); };
  const hash::CancelWord cancel_word(&scan->scan_cancel);

  const std::u16string cache_path = hash::GetDuplicateCachePath(request.user_home);
  const uint32_t cached_files = hash::PeekDuplicateCacheCount(cache_path);
  CacheLoad load(cache_path, cached_files, cancel_word);
  if (cancelled()) return SN_CANCELLED;

  ScanWalk walk(scan, request);
  const sn_status prepared = walk.PrepareRoots();
  if (prepared != SN_OK) return prepared;
  // A rescan's lists are asked for in huge pages, a first scan's are not (see CandidateVisitor).
  CandidateList candidates;
  const sn_status walked = [&] {
    CandidateVisitor visitor(scan, walk, candidates, cached_files);
    return walk.Walk(visitor);
  }();
  if (walked != SN_OK) return walked;
  if (AfterWalkHook()) AfterWalkHook()();
  // The list is not shrunk: a copy would hold it twice at once, while its unused growth room was
  // never touched and costs no memory.
  hash::DuplicateHashCache cache = load.Take();
  if (cancelled()) return SN_CANCELLED;
#if defined(__GLIBC__)
  // The walk's listings were freed as it went on, into the arenas of the threads that made them,
  // where the allocator keeps them. Without cached keys every file is hashed next, on threads
  // that reuse those arenas: handed back first, they do not add to the peak that follows. A
  // rescan keys its files from the cache and is spared the cost.
  if (cache.empty()) ::malloc_trim(0);
#endif

  duplicate::PipelineHooks hooks;
  hooks.cancelled = cancelled;
  hooks.set_counter = [scan](PerformanceField field, uint64_t value) { SetPerformanceCounter(scan, field, value); };
  hooks.time_stage = [scan](PerformanceField field) { return TimeStage(scan, field); };
  // A root found changed while its files were read contributes nothing from then on: its members
  // leave the groups still to come, and a group left with one member is none. Numbered here, so
  // the groups reported stay numbered 1, 2, ...
  uint64_t next_group = 1;
  hooks.add_group = [scan, &walk, &next_group](uint64_t, std::string_view key, const duplicate::Members& members) {
    duplicate::Members kept;
    const bool any_changed = std::any_of(members.begin(), members.end(), [&](const DuplicateCandidate* member) {
      return walk.UnderChangedRoot(member->path.view());
    });
    if (any_changed) {
      for (DuplicateCandidate* member : members)
        if (!walk.UnderChangedRoot(member->path.view())) kept.push_back(member);
      if (kept.size() < 2) return;
    }
    const MemberRows rows{any_changed ? kept : members};
    AddDuplicateGroupRows(scan, next_group++, key, rows);
  };
  hooks.reserve_rows = [scan, cached_files](std::size_t rows) { ReserveReportRows(scan, rows, cached_files != 0); };
  hooks.hashing_path = [scan](const std::u16string& path) { PublishHashingPath(scan, path); };
  hooks.hashing_done = [scan] {
    platform::MutexLock lock(scan->mutex);
    scan->progress.hashing = 1;
  };
  duplicate::PipelineSettings settings;
  settings.drive_kind = hash::DetectDriveKind(walk.roots());
  // Without a file to save to, recording every entry would only cost memory.
  settings.cache = hash::IsDuplicateCacheUsable(cache_path) ? &cache : nullptr;
  settings.now = &hash::CurrentUtcFileTime;
  // New entries are read from the candidates by the save instead of being copied into the cache.
  std::unique_ptr<hash::AddedEntries> added_entries;
  settings.added_entries = &added_entries;

  // The cache is saved as soon as it holds the scan's entries, while the last rows are made.
  std::shared_ptr<const void> replaced_file;
  const auto save = [&] {
#if defined(__GLIBC__)
    // What the scan freed is scattered over the heap and the hash threads' arenas, where the
    // allocator keeps it: handed back to the system, it makes room for the file's buffer instead
    // of adding to it.
    ::malloc_trim(0);
#endif
    hash::SaveDuplicateHashCache(cache_path, std::move(cache), cancel_word, &replaced_file);
  };
  if (settings.cache != nullptr) settings.cache_updated = save;

  const sn_status status = duplicate::RunDuplicatePipeline(
      candidates,
      DuplicateFileTasks(scan, walk.roots(), [&walk](std::u16string_view root) { walk.NoteChangedRoot(root); }), hooks,
      settings);
  if (status != SN_OK) return status;
  if (settings.cache == nullptr) save();
  // The replaced cache file's blocks are freed as it is closed: on a thread of its own, beside
  // the end of the scan (joined on return), rather than before it.
  std::jthread closing;
  try {
    if (replaced_file != nullptr) closing = std::jthread([file = std::move(replaced_file)]() mutable { file.reset(); });
  } catch (const std::system_error&) {
    // Closed here instead.
  }
  added_entries.reset();
  CandidateList().swap(candidates);
#if defined(__GLIBC__)
  ::malloc_trim(0);  // as above: the next scan in this process starts from a heap handed back
#endif
  return cancelled() ? SN_CANCELLED : SN_OK;
}

void RegisterDuplicateScan() { RegisterScanRunner(SN_MODE_DUPLICATE, &RunDuplicateScan); }

}  // namespace sarnovel::engine
