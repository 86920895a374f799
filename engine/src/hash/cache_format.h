// The bytes of the duplicate-hash cache file "duplicate-hashes-v1.bin" (see
// doc/duplicate-hash-cache.md): magic "BRDCACH3", a u32 count, then the entries, little-endian
// and packed. Decoding is all or nothing: any damage gives an empty cache. Beside the file, a
// small checksum file lets damage that still parses be found.
//
// A loaded file is held as its keys and its values apart: entries are found by a search in key
// order over a list of their places, the keys can go once lookups end (read again from the file
// by the save), a scan's refreshed, changed and new entries are kept in a small side table, and
// the next file is built by merging the two in key order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/core/large_buffers.h"
#include "engine/src/hash/cancel_word.h"
#include "engine/src/scan/shared_text.h"

namespace sarnovel::hash {

inline constexpr char kCacheMagic[8] = {'B', 'R', 'D', 'C', 'A', 'C', 'H', '3'};
inline constexpr uint32_t kCacheMaxEntries = 200'000;
inline constexpr uint32_t kCacheMaxKeyUnits = 32'768;
inline constexpr uint32_t kCacheMaxSampleKey = 300;
inline constexpr uint32_t kCacheMaxHash = 8;
inline constexpr uint64_t kCacheMaxAge = 2'592'000'000'000;  // 3 days in 100 ns units
// No real cache comes near this (200,000 entries of long paths stay under 200 MiB); a larger
// file is damage, not something to read into memory.
inline constexpr uint64_t kCacheMaxFileBytes = 512ull << 20;

// The checksum file: magic "BRDCSUM1", the u64 length of the cache file and the u32 XXH32
// (seed 0) of its bytes, little-endian and packed.
inline constexpr char kCacheSumMagic[8] = {'B', 'R', 'D', 'C', 'S', 'U', 'M', '1'};
inline constexpr std::size_t kCacheSumBytes = sizeof kCacheSumMagic + 8 + 4;

// A sample key as the format holds it: 8 or 300 lower-case hex digits, or 8 '|' 8.
bool IsCacheSampleKey(std::string_view text);
// A whole-file hash text as the format holds it: empty or 8 lower-case hex digits.
bool IsCacheHashText(std::string_view text);

// The checksum file of a cache file's bytes, and whether one belongs to them.
std::string EncodeCacheChecksum(std::string_view file);
// The same from the file's length and XXH32, for a file written piece by piece.
std::string EncodeCacheChecksum(uint64_t length, uint32_t xxh32);
bool CacheChecksumMatches(std::string_view checksum, std::string_view file);
// The length and XXH32 a checksum file states; false when it is not one.
bool DecodeCacheChecksum(std::string_view checksum, uint64_t* length, uint32_t* xxh32);

// What a scan writes for one file.
struct CachedHashEntry {
  int64_t size = 0;
  uint64_t modified_ticks = 0;  // engine ticks (local time), as the walk reported them
  uint64_t cached_at = 0;       // UTC file time of the scan that wrote the entry
  std::string sample_key;       // 1..300 bytes when kept
  std::string hash;             // 8 hash digits, or empty when the file was never hashed whole

  friend bool operator==(const CachedHashEntry&, const CachedHashEntry&) = default;
};

// Takes an encoded file a piece at a time, in order; false stops the encoding.
using CacheBytesSink = std::function<bool(std::string_view bytes)>;

// A loaded entry, viewing the cache's image; valid while the cache lives.
struct CachedEntryView {
  int64_t size = 0;
  uint64_t modified_ticks = 0;
  uint64_t cached_at = 0;
  std::string_view sample_key;
  std::string_view hash;
};

// A new entry read from its holder only while a file is encoded, never copied into the cache.
struct AddedEntryView {
  std::u16string_view key;  // in key form
  int64_t size = 0;
  uint64_t modified_ticks = 0;
  uint64_t cached_at = 0;
  std::string_view sample_key;
  std::string_view hash;
};

// New entries a scan holds itself: unique keys in key order, none loaded or recorded.
class AddedEntries {
 public:
  using Digits = char[kCacheMaxSampleKey];

  virtual ~AddedEntries() = default;
  virtual std::size_t size() const = 0;
  // The entry at `index`; its sample key may be spelled out in `digits`.
  virtual AddedEntryView At(std::size_t index, Digits& digits) const = 0;
};

// The file a cache was decoded from, open for reading again: once lookups end, the loaded keys
// are let go and the next file's encoding reads them from here.
class CacheSource {
 public:
  // `length` and `xxh32` (seed 0) of the bytes that were decoded: reading any others fails.
  CacheSource(uint64_t length, uint32_t xxh32) : length_(length), xxh32_(xxh32) {}
  virtual ~CacheSource() = default;
  // Up to `length` bytes at `offset` into `out`: how many were read, 0 at the end, -1 on an error.
  virtual int64_t ReadAt(char* out, std::size_t length, uint64_t offset) const = 0;

  uint64_t length() const { return length_; }
  uint32_t xxh32() const { return xxh32_; }

 private:
  uint64_t length_;
  uint32_t xxh32_;
};

// Blocks of a megabyte or more start on a huge page: a load fills megabytes at once, and on a
// virtual machine each small page's first write costs a fault that takes longer than filling it
// (4 MiB: 13 ms in small pages, 0.2 ms in two huge ones). A block's end past its last whole huge
// page stays in small pages.
template <class T>
using CacheBufferAllocator = engine::HugePageAllocator<T, std::size_t{1} << 20>;
using CacheText = std::basic_string<char, std::char_traits<char>, CacheBufferAllocator<char>>;

// Entries are ordered by key: UTF-16 code units as unsigned values, shorter first on an equal
// prefix. Of equal keys in a file the first wins. Holds at most kCacheMaxEntries entries.
class DuplicateHashCache {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  DuplicateHashCache() = default;

  // Takes a file's bytes. Keeps entries written at most kCacheMaxAge before `now` and not after
  // it that carry a sample key. A bad magic, count or length, a field outside its form (a NUL in
  // a key, a negative size, a sample key or hash text other than the format's), a short entry,
  // bytes after the last entry or a raised cancel word give an empty cache.
  static DuplicateHashCache Decode(std::string_view bytes, uint64_t now, const CancelWord& cancel);
  // The same from a source read a piece at a time: its bytes must also have the source's length
  // and sum. The cache keeps the source when the file's keys are in order: ReleaseIndex then lets
  // the loaded keys go (only the values stay), and encoding reads them again from there, failing
  // unless every byte it reads again is the one decoded.
  static DuplicateHashCache Decode(std::shared_ptr<const CacheSource> source, uint64_t now, const CancelWord& cancel);

  // The loaded entries (recorded changes are not counted until they are encoded and read again).
  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  // The loaded entry under exactly this key (0 .. size()-1 in key order), or kNone. A lookup
  // starts where the last one ended: lookups in about key order (a walk's) cost a comparison or
  // two each, any other order a search. Safe from several threads at once.
  uint32_t Find(std::u16string_view key) const;
  // Once the keys were let go, read again from the source: empty if that fails.
  std::u16string Key(uint32_t entry) const;
  // Views the cache's own copy, which never moves while the cache lives.
  CachedEntryView Entry(uint32_t entry) const;
  // Whether ReleaseIndex let the loaded keys go (a cache decoded from a source it keeps).
  bool keys_released() const { return lookups_ended_ && source_ != nullptr; }
  // The file the cache was decoded from, kept open to read the keys again; null when none is kept.
  const std::shared_ptr<const CacheSource>& source() const { return source_; }

  // Records what a scan wrote under a key: `entry` is Find(key), or kNone (it is then looked up).
  // A loaded entry is replaced whole; a new key is added only while the loaded and added keys
  // number fewer than kCacheMaxEntries, in the order they are first recorded. Of two records
  // under one key the later wins.
  void Record(uint32_t entry, std::u16string_view key, CachedHashEntry values);
  // The same for a key the caller holds as a shared text: a new entry refers to it, not a copy.
  void RecordShared(uint32_t entry, const engine::SharedText& key, CachedHashEntry values);
  // Records a loaded entry's values again when they equal what it holds but for their time (what
  // a rescan mostly finds), as Record would, without a copy of its texts; false, and nothing
  // recorded, when any other value differs or `entry` is kNone.
  bool Refresh(uint32_t entry, const CachedEntryView& values);
  // Ends lookups, once every key to be recorded was looked up: Find then answers kNone, so each
  // record must be given the entry Find gave for its key before (a rescan's candidates keep it).
  // The loaded entries stay, and so does what is encoded; with a source kept, the keys' memory
  // goes back to the system.
  void ReleaseIndex();
  // How many more new keys the cache admits.
  std::size_t Room() const;
  // Takes new entries held by the caller, who keeps them unchanged until the cache is encoded or
  // destroyed; no more than Room() of them. False, and nothing taken, when keys were recorded
  // as new already or entries were taken before.
  bool TakeAddedLater(const AddedEntries& entries);
  // Makes room for this many new keys at once (no more than the limit admits), so recording
  // them never regrows the side table.
  void ReserveAdded(std::size_t keys);

  // The next file: the magic, the count and every entry in key order, loaded ones with their
  // recorded changes merged in and new ones added. Entries outside the format's forms (keys,
  // sizes, texts) are left out (the count says so). False, with `out` unspecified, when cancel is
  // raised before an entry or the source of released keys fails.
  bool Encode(std::string* out, const CancelWord& cancel) const&;
  bool Encode(std::string* out, const CancelWord& cancel) &&;
  std::string Encode() const;
  // The same file handed to `put` in pieces of a bounded size, so a save never holds it whole
  // beside the cache. Leaves the cache empty. False when cancel is raised before an entry, `put`
  // fails or the source of released keys no longer holds the bytes decoded.
  bool Encode(const CacheBytesSink& put, const CancelWord& cancel) &&;

  // Loaded entries only.
  friend bool operator==(const DuplicateHashCache& a, const DuplicateHashCache& b);

 private:
  struct Slot {
    uint32_t tag = 0;    // the key's hash, high half
    uint32_t entry = 0;  // entry + 1; 0: empty slot
  };
  // A loaded entry: where the file holds it, its key as a folder (up to its last '/') and a name,
  // where its values (the fields after the key) are held, and the lengths that place its fields.
  struct Place {
    uint32_t offset = 0;      // in the file, of the entry's key length
    uint32_t folder = 0;      // index in folder_at_
    uint32_t name_at = 0;     // in names_
    uint32_t value_at = 0;    // in values_
    uint16_t name_units = 0;  // the key's units after its folder
    uint16_t texts = 0;       // the sample key's length, and the hash's above kTextBits
  };
  static constexpr int kTextBits = 9;
  static_assert(kCacheMaxKeyUnits <= UINT16_MAX && kCacheMaxSampleKey < (1u << kTextBits) &&
                kCacheMaxHash < (1u << (16 - kTextBits)));
  // Where the next lookup starts; moved by const lookups, from any thread.
  class Cursor {
   public:
    Cursor() = default;
    Cursor(const Cursor& other) : at_(other.get()) {}
    Cursor& operator=(const Cursor& other) {
      set(other.get());
      return *this;
    }
    uint32_t get() const { return at_.load(std::memory_order_relaxed); }
    void set(uint32_t at) const { at_.store(at, std::memory_order_relaxed); }

   private:
    mutable std::atomic<uint32_t> at_{0};
  };
  // A new entry, held compactly: a first scan records one per file.
  struct Added {
    engine::SharedText key;
    int64_t size = 0;
    uint64_t modified_ticks = 0;
    uint64_t cached_at = 0;
    // The sample key in added_samples_: its text, or two hex digits a byte when `sample_packed`
    // (a small file's key is 300 digits).
    uint32_t sample_at = 0;
    uint16_t sample_length = 0;  // of the text
    uint16_t sample_room = 0;    // bytes held at sample_at
    bool sample_packed = false;
    bool encodable = false;  // the size and texts are in the format's forms (the key is checked apart)
    uint8_t hash_length = 0;
    char hash[kCacheMaxHash] = {};

    std::string_view hash_text() const { return {hash, hash_length}; }
  };
  // Room for the sample keys of new entries, in blocks that never move; a place is a number,
  // so a copied cache has its own.
  class TextBlocks {
   public:
    static constexpr std::size_t kBlockBytes = 256 << 10;  // a few hundred keys

    TextBlocks() = default;
    TextBlocks(const TextBlocks& other) { *this = other; }
    TextBlocks& operator=(const TextBlocks& other);
    TextBlocks(TextBlocks&&) noexcept = default;
    TextBlocks& operator=(TextBlocks&&) noexcept = default;

    uint32_t Allocate(std::size_t bytes);  // 1 .. kBlockBytes
    char* At(uint32_t at) { return blocks_[at / kBlockBytes].get() + at % kBlockBytes; }
    const char* At(uint32_t at) const { return blocks_[at / kBlockBytes].get() + at % kBlockBytes; }

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // in the last block
  };
  struct Plan;
  class Pieces;

  // An entry's key, UTF-16LE as the file holds it, in two pieces (its folder and its name); only
  // while the keys are held.
  struct KeyPieces {
    std::string_view folder, name;
  };
  KeyPieces KeyOf(const Place& place) const;
  std::size_t KeyUnits(const Place& place) const;
  // The key in one piece, read again from the source once the keys were let go.
  std::string LoadedKeyBytes(uint32_t entry) const;
  // Key order between an entry's key and a whole key.
  int CompareEntryKey(uint32_t entry, std::string_view key) const;
  std::size_t PlacedLength(const Place& place) const;  // as the file holds it
  template <class Bytes>
  bool DecodeFrom(Bytes& bytes, uint64_t now, const CancelWord& cancel);
  void ReserveTexts(uint64_t file_bytes);
  // The first entry in [first, last) whose key is not before `key`, or `last`.
  uint32_t LowerBound(uint32_t first, uint32_t last, std::string_view key) const;
  uint32_t FindAdded(std::u16string_view key) const;
  void RecordKey(uint32_t entry, std::u16string_view key, const engine::SharedText* shared, CachedHashEntry values);
  // Whether `values` equal the loaded entry's but for their time; if so it is marked refreshed.
  bool RefreshLoaded(uint32_t entry, int64_t size, uint64_t modified_ticks, uint64_t cached_at,
                     std::string_view sample_key, std::string_view hash);
  void SetAdded(Added& added, const CachedHashEntry& values);
  void IndexAdded(uint32_t added);
  void PlaceAdded(uint32_t added);
  void PlanMerge(Plan* plan) const;
  bool Merge(const Plan& plan, Pieces& out, const CancelWord& cancel) const;

  // The kept entries' keys (UTF-16LE), each as a folder and a name: a folder's files lie together
  // in key order, so it is held once for them all and a key costs little more than its name. Then
  // their values, as the file holds them. All in file order.
  CacheText folders_;
  std::vector<uint32_t> folder_at_;  // where each folder starts in folders_, and the end after the last
  CacheText names_;
  CacheText values_;
  std::vector<Place, CacheBufferAllocator<Place>> places_;  // kept entries, in key order, keys unique
  std::size_t kept_bytes_ = 0;                              // the loaded entries' bytes, as the file holds them
  bool in_file_order_ = false;                              // places_ are in file order (entries may have been dropped)
  std::shared_ptr<const CacheSource> source_;               // where the file can be read again
  bool lookups_ended_ = false;                              // ReleaseIndex was called
  Cursor cursor_;                                           // the entry after the last one found
  // Per loaded entry: 0 untouched, kRefreshed (values equal but the time), else 1 + index in replaced_.
  static constexpr uint32_t kRefreshed = UINT32_MAX;
  std::vector<uint32_t> change_;
  std::vector<uint64_t> refreshed_at_;
  std::vector<CachedHashEntry> replaced_;
  std::vector<Added> added_;             // in record order, keys unique
  std::vector<Slot> added_slots_;        // open addressing over added_
  const AddedEntries* later_ = nullptr;  // new entries read only by the merge
  TextBlocks added_samples_;
};

// Reads a file's bytes (see DuplicateHashCache::Decode).
DuplicateHashCache DecodeDuplicateHashCache(std::string_view bytes, uint64_t now,
                                            const CancelWord& cancel = CancelWord());

}  // namespace sarnovel::hash
