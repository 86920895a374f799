/*
 * Builds the keys that group files likely to be equal, from a few bytes of each file. SampleHex
 * gives small files a hex sample; HashFileEdge hashes one end of a file, and BuildTailSampleKey
 * joins a head key made earlier with the tail's hash. The group key functions then put the size in
 * front and the whole-file hash behind, without reading anything.
 */
#include "engine/src/hash/file_sample.h"

#include <algorithm>
#include <cstring>

#include "engine/src/hash/regular_file.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {
namespace {

void AppendHex(const unsigned char* bytes, std::size_t count, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    out->push_back(kDigits[bytes[i] >> 4]);
    out->push_back(kDigits[bytes[i] & 0xF]);
  }
}

}  // namespace

engine::Status SampleHex(std::u16string_view path, int64_t size, std::string* key, struct stat* opened,
                         const WalkedReach* reach) {
  RegularFile file;
  if (!file.Open(path, /*sequential=*/false, reach)) return engine::Status(SN_FAILURE);
  // Filled before the reads, so it is set even when one of them then fails.
  if (opened != nullptr) *opened = file.info();
  // Zeroed because a short read is no failure here: a 10-byte file gives 20 digits of content and
  // 280 zeros.
  unsigned char sample[kSampleBytes] = {};
  if (size <= kSmallFileLimit) {
    // The caller's size only picks the branch: the read takes whatever the file holds. Asking for
    // no more than its size at the open saves the second read that would only find the end.
    const auto held = static_cast<uint64_t>(std::max<int64_t>(file.info().st_size, 0));
    if (file.ReadAt(sample, std::min<uint64_t>(kSampleBytes, held), 0) < 0) return engine::Status(SN_FAILURE);
  } else {
    constexpr std::size_t kBlock = kSampleBytes / 3;
    // The smallest size here is 151, which gives offsets 0, 50 and 101, so the blocks never
    // overlap or start below zero.
    const uint64_t offsets[3] = {0, static_cast<uint64_t>(size / 2 - 25), static_cast<uint64_t>(size - 50)};
    for (int i = 0; i < 3; ++i) {
      if (file.ReadAt(sample + i * kBlock, kBlock, offsets[i]) < 0) return engine::Status(SN_FAILURE);
    }
  }
  std::string text;
  text.reserve(kSampleHexLength);
  AppendHex(sample, kSampleBytes, &text);
  *key = std::move(text);
  return engine::Status::Ok();
}

bool HashFileEdge(std::u16string_view path, int64_t size, bool from_tail, std::string* out, struct stat* opened,
                  const WalkedReach* reach) {
  if (out == nullptr || size < 0) return false;
  RegularFile file;
  if (!file.Open(path, /*sequential=*/false, reach)) return false;
  if (opened != nullptr) *opened = file.info();
  const int64_t n = std::min(size, kEdgeBlock);
  // Size 5000 puts the tail at 904; up to 4096 bytes both ends are the same block at 0.
  const uint64_t offset = (from_tail && size > n) ? static_cast<uint64_t>(size - n) : 0;
  unsigned char block[kEdgeBlock];
  // A short read fails, unlike in SampleHex, as the hash must cover exactly n bytes. An empty file
  // skips the read and gets the hash of no bytes.
  if (n > 0 && file.ReadAt(block, static_cast<std::size_t>(n), offset) != n) return false;
  *out = Hash32Text(Xxh32(block, static_cast<uint64_t>(n), 0));
  return true;
}

bool BuildTailSampleKey(const duplicate::SampleWorkItem& item, std::string* out) {
  std::string tail;
  if (item.size > kEdgeBlock) {
    if (!HashFileEdge(item.path, item.size, /*from_tail=*/true, &tail, nullptr, &item.reach)) return false;
  } else {
    // The head key already covers the whole file, so no second read is needed.
    tail = item.prefix;
  }
  *out = item.prefix + '|' + tail;
  return true;
}

// Without a '|' find returns npos and substr keeps everything. The result points into the caller's
// text, which must outlive it.
std::string_view SampleKeyHead(std::string_view sample_key) { return sample_key.substr(0, sample_key.find('|')); }

std::string SampleGroupKey(int64_t size, std::string_view sample_key) {
  std::string key = std::to_string(size);
  key += ' ';
  key += sample_key;
  return key;
}

std::string HashGroupKey(std::string_view first, std::string_view second) {
  std::string key(first);
  key += ' ';
  key += second;
  return key;
}

}  // namespace sarnovel::hash
