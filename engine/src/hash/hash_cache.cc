#include "engine/src/hash/hash_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/src/hash/regular_file.h"
#include "engine/src/hash/xxh32.h"
#include "platform/fs/directory.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/file_time.h"
#include "platform/sys/atomic_replace.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

constexpr std::u16string_view kCacheFileName = u"duplicate-hashes-v1.bin";
constexpr std::u16string_view kChecksumSuffix = u".sum";

bool IsPosixPath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// True when no "//", "/./" or "/../" step and no trailing '/' needs resolving: the walk's
// paths, which come from canonical roots, are already in this form.
bool IsNormalPosix(std::u16string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != u'/') continue;
    if (i + 1 == path.size()) return i == 0;
    if (path[i + 1] == u'/') return false;
    if (path[i + 1] == u'.') {
      const std::size_t end = i + 2 < path.size() && path[i + 2] == u'.' ? i + 3 : i + 2;
      if (end == path.size() || path[end] == u'/') return false;
    }
  }
  return true;
}

// "/a//b/./c/../d" -> "/a/b/d"; ".." at the root stays at the root.
std::u16string NormalizePosix(std::u16string_view path) {
  if (IsNormalPosix(path)) return std::u16string(path);
  std::vector<std::u16string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'/') ++i;
    const std::size_t start = i;
    while (i < path.size() && path[i] != u'/') ++i;
    const std::u16string_view part = path.substr(start, i - start);
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::u16string out;
  for (const auto& part : parts) {
    out += u'/';
    out += part;
  }
  return out.empty() ? std::u16string(u"/") : out;
}

// A file's bytes are written in pieces of this size: a single call copying tens of
// megabytes at once was many times slower than the same bytes in pieces on a busy virtual
// machine (tail times of a cache file's save up to 0.3 s against 10 to 30 ms).
constexpr std::size_t kIoPieceBytes = std::size_t{1} << 20;

// A regular file of at most `limit` bytes, opened as the hashes' reader opens files: links are
// not followed and a FIFO does not block.
bool OpenAtMost(std::u16string_view path, uint64_t limit, RegularFile* file) {
  return file->Open(path, false) && static_cast<uint64_t>(file->info().st_size) <= limit;
}

// The whole of such a file; a byte past its size means it grew while read: not the file sized.
bool ReadRegularFile(std::u16string_view path, uint64_t limit, std::string* out) {
  RegularFile file;
  if (!OpenAtMost(path, limit, &file)) return false;
  const auto size = static_cast<std::size_t>(file.info().st_size);
  out->resize(size + 1);
  if (file.ReadAt(out->data(), size + 1, 0) != static_cast<int64_t>(size)) return false;
  out->resize(size);
  return true;
}

// The loaded cache file, read a piece at a time and kept open, so the save can read its keys
// again instead of the scan holding them. Saves replace the file whole, never write into it, so
// these stay the bytes loaded (the save checks their sum all the same).
class OpenedCacheFile final : public CacheSource {
 public:
  OpenedCacheFile(RegularFile file, uint32_t xxh32)
      : CacheSource(static_cast<uint64_t>(file.info().st_size), xxh32), file_(std::move(file)) {}
  int64_t ReadAt(char* out, std::size_t length, uint64_t offset) const override {
    return file_.ReadAt(out, length, offset);
  }

 private:
  mutable RegularFile file_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), std::min(bytes.size(), kIoPieceBytes));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The disk is asked to start writing what the encoding wrote so far, a few megabytes at a time,
// without waiting: the flush that ends the save then finds most of the file written while the rest
// was encoded, instead of writing it all only then.
void StartWriteBack(int fd, uint64_t written, uint64_t* started) {
#if defined(__linux__)
  constexpr uint64_t kWriteBackBytes = uint64_t{8} << 20;
  if (written - *started < kWriteBackBytes) return;
  // Only a hint: a failure leaves the flush to write it all.
  ::sync_file_range(fd, static_cast<off64_t>(*started), static_cast<off64_t>(written - *started),
                    SYNC_FILE_RANGE_WRITE);
  *started = written;
#else
  (void)fd;
  (void)written;
  (void)started;
#endif
}

bool MakeFolders(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::u16string GetDuplicateCachePath(std::u16string_view home) {
  if (home.size() < 2 && !IsPosixPath(home)) return {};
  const bool ends_with_separator = IsSeparator(home.back());
  if (IsPosixPath(home)) {
    std::u16string path(home);
    if (!ends_with_separator) path += u'/';
    path += u".cache/Orvantis/Brevalo/cache/";
    path += kCacheFileName;
    return path;
  }
  const bool drive = home.size() >= 3 && IsAsciiLetter(home[0]) && home[1] == u':' && IsSeparator(home[2]);
  const bool share = IsSeparator(home[0]) && IsSeparator(home[1]);
  if (!drive && !share) return {};
  std::u16string path(home);
  if (!ends_with_separator) path += u'\\';
  path += u"AppData\\Local\\Orvantis\\Brevalo\\cache\\";
  path += kCacheFileName;
  return path;
}

bool IsDuplicateCacheUsable(std::u16string_view path) { return IsPosixPath(path); }

std::u16string GetDuplicateCacheChecksumPath(std::u16string_view cache_path) {
  return std::u16string(cache_path) + std::u16string(kChecksumSuffix);
}

std::u16string_view GetParentDirectory(std::u16string_view path) {
  const std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? std::u16string_view() : path.substr(0, cut);
}

std::u16string MakeCacheKey(std::u16string_view path) {
  if (IsPosixPath(path)) return NormalizePosix(path);
  std::u16string key(path);
  for (char16_t& c : key) {
    if (c == u'/') c = u'\\';
    c = platform::AsciiToLower(c);
  }
  return key;
}

bool IsCacheKeyForm(std::u16string_view path) { return IsPosixPath(path) && IsNormalPosix(path); }

uint32_t FindCacheEntry(const DuplicateHashCache& cache, std::u16string_view path) {
  if (cache.empty()) return DuplicateHashCache::kNone;
  // The walk's paths are already cache keys; only other forms pay for building one.
  return IsCacheKeyForm(path) ? cache.Find(path) : cache.Find(MakeCacheKey(path));
}

void RecordCacheEntry(DuplicateHashCache& cache, uint32_t entry, std::u16string_view path, CachedHashEntry values) {
  if (entry != DuplicateHashCache::kNone || IsCacheKeyForm(path)) {
    cache.Record(entry, path, std::move(values));
  } else {
    cache.Record(entry, MakeCacheKey(path), std::move(values));
  }
}

void RecordSharedCacheEntry(DuplicateHashCache& cache, uint32_t entry, const engine::SharedText& path,
                            CachedHashEntry values) {
  if (entry != DuplicateHashCache::kNone || IsCacheKeyForm(path)) {
    cache.RecordShared(entry, path, std::move(values));
  } else {
    cache.Record(entry, MakeCacheKey(path), std::move(values));
  }
}

uint64_t CurrentUtcFileTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return platform::FileTimeFromTimespec(now);
}

DuplicateHashCache LoadDuplicateHashCache(std::u16string_view path, const CancelWord& cancel, uint64_t now) {
  if (!IsDuplicateCacheUsable(path) || cancel.IsSet()) return {};
  // The checksum states the file's length and sum; the file is decoded as it is read, a piece at
  // a time, and whatever it held counts only if it had them. A file without its checksum cannot
  // be told from a damaged one, so it is read as damaged too.
  std::string checksum;
  uint64_t length = 0;
  uint32_t sum = 0;
  if (!ReadRegularFile(GetDuplicateCacheChecksumPath(path), kCacheSumBytes, &checksum) ||
      !DecodeCacheChecksum(checksum, &length, &sum))
    return {};
  RegularFile file;
  if (!OpenAtMost(path, kCacheMaxFileBytes, &file) || static_cast<uint64_t>(file.info().st_size) != length) return {};
  return DuplicateHashCache::Decode(std::make_shared<OpenedCacheFile>(std::move(file), sum), now, cancel);
}

uint32_t PeekDuplicateCacheCount(std::u16string_view path) {
  if (!IsDuplicateCacheUsable(path)) return 0;
  RegularFile file;
  char header[sizeof kCacheMagic + 4];
  if (!file.Open(path, false) || file.ReadAt(header, sizeof header, 0) != static_cast<int64_t>(sizeof header) ||
      std::memcmp(header, kCacheMagic, sizeof kCacheMagic) != 0)
    return 0;
  const auto* count = reinterpret_cast<const unsigned char*>(header + sizeof kCacheMagic);
  return std::min<uint32_t>(kCacheMaxEntries, static_cast<uint32_t>(count[0]) | static_cast<uint32_t>(count[1]) << 8 |
                                                  static_cast<uint32_t>(count[2]) << 16 |
                                                  static_cast<uint32_t>(count[3]) << 24);
}

bool SaveDuplicateHashCache(std::u16string_view path, DuplicateHashCache cache, const CancelWord& cancel,
                            std::shared_ptr<const void>* replaced) {
  if (replaced != nullptr) *replaced = cache.source();
  if (!IsDuplicateCacheUsable(path) || cancel.IsSet()) return false;
  const std::u16string_view parent = GetParentDirectory(path);
  if (parent.empty()) return false;
  const std::string folder = platform::Utf16ToUtf8Lossless(parent);
  const std::string target = platform::Utf16ToUtf8Lossless(path);
  const std::string checksum_target = platform::Utf16ToUtf8Lossless(GetDuplicateCacheChecksumPath(path));
  if (!MakeFolders(folder)) return false;
  const std::string name = target.substr(target.find_last_of('/') + 1);
  const std::string checksum_name = checksum_target.substr(checksum_target.find_last_of('/') + 1);
  // Temporaries of saves that were killed, as the writer below names them.
  platform::RemoveStaleReplaceTemporaries(folder, name);
  platform::RemoveStaleReplaceTemporaries(folder, checksum_name);

  // A unique temporary file per save, so two scans saving at once never write into one, and a
  // lock on the folder, so their files and checksums are not crossed. Until the checksum follows
  // the file, the pair does not match: a reader in between, or after a crash there, takes the
  // cache for damaged and hashes again, which is safe. Without the lock (a file system that has
  // none) the same holds.
  const platform::UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (lock.valid()) {
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // The file is written as it is encoded, a piece at a time, and summed on the way: it is never
  // held whole beside the cache.
  uint64_t length = 0;
  Xxh32Stream sum;
  platform::ReplaceWriter file_writer;
  file_writer.temporary_prefix = name;
  file_writer.write = [&](int fd) {
    uint64_t written_back = 0;
    const CacheBytesSink put = [&](std::string_view bytes) {
      // A piece at a time, summed just before it is written, so the patched image is read from
      // memory once rather than once for the sum and again for the write.
      for (std::size_t at = 0; at < bytes.size(); at += kIoPieceBytes) {
        const std::string_view piece = bytes.substr(at, kIoPieceBytes);
        sum.Update(piece.data(), piece.size());
        if (!WriteAll(fd, piece)) return false;
      }
      length += bytes.size();
      StartWriteBack(fd, length, &written_back);
      return true;
    };
    return std::move(cache).Encode(put, cancel);
  };
  if (platform::ReplaceFileAtomically(target, folder, file_writer) != 0) return false;
  const std::string checksum = EncodeCacheChecksum(length, sum.Digest());
  platform::ReplaceWriter checksum_writer;
  checksum_writer.temporary_prefix = checksum_name;
  checksum_writer.write = [&checksum](int fd) { return WriteAll(fd, checksum); };
  return platform::ReplaceFileAtomically(checksum_target, folder, checksum_writer) == 0;
}

}  // namespace sarnovel::hash
