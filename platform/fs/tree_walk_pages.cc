// The pages listings made ahead are packed in, and the packing.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "platform/fs/tree_walk_parts.h"

namespace sarnovel::platform {

// Packs directory listings into memory mapped directly from the system, and recycles that memory
// between tasks. Packed::Of sizes a listing, takes one block from a Region and copies records,
// UTF-16 text and names into it. The Region cuts small blocks from chunks that Pages hands out and
// returns all its mappings when destroyed, so packed pointers die with it and Pages must outlive
// it. Stat and DropVanished then finish a listing packed from names alone.
TreeWalk::Pages::~Pages() {
  if (range_ != nullptr) ::munmap(range_, kRange);
}

void TreeWalk::Pages::Reserve() {
  if (range_ != nullptr) return;
  void* at = ::mmap(nullptr, kRange, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return;  // every chunk is mapped on its own
  range_ = static_cast<char*>(at);
  MutexLock lock(mutex_);
  // 16 MiB / 64 KiB gives 256 slots, so returning a chunk never allocates, which the noexcept
  // Unmap relies on.
  free_.reserve(kRange / kChunk);
}

void* TreeWalk::Pages::Map(size_t bytes) {
  if (bytes == kChunk) {
    MutexLock lock(mutex_);
    // A reused chunk may still hold an earlier task's bytes, so callers must not expect zeroed
    // memory.
    if (!free_.empty()) {
      void* chunk = free_.back();
      free_.pop_back();
      return chunk;
    }
    if (range_ != nullptr && carved_ < kRange) {
      void* chunk = range_ + carved_;
      carved_ += kChunk;
      return chunk;
    }
  }
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return at;
}

void TreeWalk::Pages::Release() noexcept {
  MutexLock lock(mutex_);
  // Sorting makes neighbours adjacent in the list: free chunks at offsets 0, 64K and 192K become
  // two calls, of 128K and 64K. The lock stays held so that Map cannot hand out a chunk whose
  // pages are being dropped.
  std::sort(free_.begin(), free_.end(), std::less<>());
  for (size_t i = 0; i < free_.size();) {
    size_t end = i + 1;
    while (end < free_.size() && static_cast<char*>(free_[end]) == static_cast<char*>(free_[end - 1]) + kChunk) ++end;
    ::madvise(free_[i], (end - i) * kChunk, MADV_DONTNEED);
    i = end;
  }
}

void TreeWalk::Pages::Unmap(void* at, size_t bytes) noexcept {
  if (bytes == kChunk) {
    MutexLock lock(mutex_);
    // Size alone does not decide: once the range is used up, Map also gives out separate mappings
    // of kChunk bytes, and those must be unmapped.
    if (InRange(at)) {
      free_.push_back(at);  // within the room reserved for every chunk of the range
      return;
    }
  }
  ::munmap(at, bytes);
}

bool TreeWalk::Pages::InRange(const void* at) const {
  return range_ != nullptr && static_cast<const char*>(at) >= range_ && static_cast<const char*>(at) < range_ + kRange;
}

TreeWalk::Region::~Region() {
  for (const auto& [at, bytes] : maps_) pages_.Unmap(at, bytes);
}

void* TreeWalk::Region::Take(size_t bytes) {
  bytes = (bytes + 7) & ~size_t{7};
  // With 4 KiB pages, 40,000 bytes are rounded up to 40,960 and mapped separately. The current
  // chunk's next_ and left_ stay as they are, so it goes on serving small blocks.
  if (bytes > Pages::kChunk / 2) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return Add((bytes + page - 1) / page * page);
  }
  // The old chunk's tail is given up, but the chunk stays in maps_ until the region ends.
  if (left_ < bytes) {
    next_ = static_cast<char*>(Add(Pages::kChunk));
    left_ = Pages::kChunk;
  }
  void* at = next_;
  next_ += bytes;
  left_ -= bytes;
  return at;
}

void* TreeWalk::Region::Add(size_t bytes) {
  // Room is made first, so recording the mapping cannot throw and leak it.
  maps_.reserve(maps_.size() + 1);
  void* at = pages_.Map(bytes);
  maps_.emplace_back(at, bytes);
  return at;
}

TreeWalk::Packed TreeWalk::Packed::Of(const std::vector<DirectoryEntry>& entries, size_t count, Region& region) {
  size_t text_units = 0, name_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    text_units += entries[i].name16.size();
    name_bytes += entries[i].name.size() + 1;
  }
  // Falling alignment (records, char16_t, bytes) lets the three parts sit back to back without
  // padding.
  char* block = static_cast<char*>(region.Take(count * sizeof(Record) + text_units * 2 + name_bytes));
  auto* records = reinterpret_cast<Record*>(block);
  auto* text = reinterpret_cast<char16_t*>(block + count * sizeof(Record));
  char* names = reinterpret_cast<char*>(text + text_units);
  Packed out{records, text, names, count};
  size_t text_at = 0, name_at = 0;
  for (size_t i = 0; i < count; ++i) {
    const DirectoryEntry& entry = entries[i];
    new (&records[i]) Record{{entry.size, entry.modified, entry.device, entry.inode, entry.mode, entry.kind},
                             static_cast<uint32_t>(text_at),
                             static_cast<uint32_t>(entry.name16.size()),
                             static_cast<uint32_t>(name_at),
                             static_cast<uint32_t>(entry.name.size())};
    std::memcpy(text + text_at, entry.name16.data(), entry.name16.size() * sizeof(char16_t));
    text_at += entry.name16.size();
    std::memcpy(names + name_at, entry.name.c_str(), entry.name.size() + 1);
    name_at += entry.name.size() + 1;
  }
  return out;
}

TreeWalk::Packed TreeWalk::Packed::Of(const NameListing& listing, Region& region) {
  const size_t count = listing.items.size();
  const size_t text_bytes = listing.text.size() * sizeof(char16_t);
  char* block =
      static_cast<char*>(region.Take(std::max<size_t>(count * sizeof(Record) + text_bytes + listing.names.size(), 1)));
  auto* records = reinterpret_cast<Record*>(block);
  auto* text = reinterpret_cast<char16_t*>(block + count * sizeof(Record));
  char* names = block + count * sizeof(Record) + text_bytes;
  for (size_t i = 0; i < count; ++i) {
    const NameListing::Item& item = listing.items[i];
    EntryStat stat;
    stat.kind = item.kind;
    // The offsets are kept because both buffers are copied whole; apart from the kind, the stat
    // fields wait for Stat.
    new (&records[i]) Record{stat, item.text_at, item.text_size, item.name_at, item.name_size};
  }
  std::memcpy(text, listing.text.data(), text_bytes);
  std::memcpy(names, listing.names.data(), listing.names.size());
  return Packed{records, text, names, count};
}

// `records` may point at a slice, since name_at counts from the start of `names`; threads can
// therefore fill separate slices of one listing.
void TreeWalk::Packed::Stat(int fd, Record* records, const char* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Record& record = records[i];
    if ((record.stat.kind == EntryKind::kFile || record.stat.kind == EntryKind::kDirectory) &&
        !StatEntryAt(fd, names + record.name_at, &record.stat))
      record.stat.mode = kVanished;
  }
}

// Compacts in place, keeping order: with record 1 of 3 marked, record 2 moves to slot 1 and count
// becomes 2. Names stay put, but entry indices shift, so every Stat must be done first.
void TreeWalk::Packed::DropVanished() {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (records[i].stat.mode == kVanished) continue;
    if (kept != i) records[kept] = records[i];
    ++kept;
  }
  count = kept;
}

}  // namespace sarnovel::platform
