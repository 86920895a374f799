// Exports of the hashes and duplicate keys: check arguments in the documented order, call the
// hashing code, run it guarded.
#include <string>

#include "engine/src/core/export_guard.h"
#include "engine/src/core/text_out.h"
#include "engine/src/hash/file_hash.h"
#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/xxh32.h"

using namespace sarnovel;

namespace {

// Writes content hashes, sample keys and group keys as text into buffers the caller owns. The two
// file-hash exports share HashFileExport and differ in whether a cancel word is passed. Texts of
// fixed length have their capacity checked up front against these constants, the text length plus
// one for the terminator; group keys vary in length, so CopyBytesOut checks them and gets
// out_length.
constexpr uint64_t kHashTextCapacity = hash::kHashTextLength + 1;
constexpr uint64_t kSampleTextCapacity = hash::kSampleHexLength + 1;

sn_status HashFileExport(const char16_t* path, char* out, uint64_t capacity, uint32_t* cancel) {
  if (path == nullptr) return SN_INVALID_ARGUMENT;
  // Checked before the file is hashed, so a short buffer does not cost a full read.
  if (out == nullptr || capacity < kHashTextCapacity) return SN_BUFFER_TOO_SMALL;
  uint32_t value = 0;
  const engine::Status status =
      hash::HashFileContent(path, cancel != nullptr ? hash::CancelWord(cancel) : hash::CancelWord(), &value);
  // The hash goes into a local first, so on a failure or a cancel the caller's buffer is left as
  // it was.
  if (!status.ok()) return status.code();
  hash::FormatHash32Hex(value, out);
  return SN_OK;
}

}  // namespace

extern "C" {

SN_API sn_status sn_xxhash32_hex(const void* data, uint64_t length, char* out, uint64_t capacity) {
  return engine::GuardStatus([&]() -> sn_status {
    // The buffer is checked before the data here, while the file exports check the path first;
    // this decides the status when both arguments are bad.
    if (out == nullptr || capacity < kHashTextCapacity) return SN_BUFFER_TOO_SMALL;
    // Null data is accepted with length 0, which gives the hash of empty input.
    if (length > 0 && data == nullptr) return SN_INVALID_ARGUMENT;
    hash::FormatHash32Hex(hash::Xxh32(data, length, 0), out);
    return SN_OK;
  });
}

SN_API sn_status sn_xxhash32_file(const char16_t* path, char* out, uint64_t capacity) {
  return engine::GuardStatus([&] { return HashFileExport(path, out, capacity, nullptr); });
}

SN_API sn_status sn_xxhash32_file_cancelable(const char16_t* path, char* out, uint64_t capacity, uint32_t* cancel) {
  return engine::GuardStatus([&] { return HashFileExport(path, out, capacity, cancel); });
}

SN_API sn_status sn_duplicate_sample_hex(const char16_t* path, int64_t size, char* out, uint64_t capacity) {
  return engine::GuardStatus([&]() -> sn_status {
    if (path == nullptr) return SN_INVALID_ARGUMENT;
    if (out == nullptr || capacity < kSampleTextCapacity) return SN_BUFFER_TOO_SMALL;
    // Comes after the buffer check, so a negative size together with a short buffer gives
    // SN_BUFFER_TOO_SMALL.
    if (size < 0) return SN_INVALID_ARGUMENT;
    std::string key;
    const engine::Status status = hash::SampleHex(path, size, &key);
    if (!status.ok()) return status.code();
    // The key's length is fixed and the capacity was checked above, so no length is reported back.
    return engine::CopyBytesOut(key, out, capacity, nullptr);
  });
}

SN_API sn_status sn_duplicate_sample_group_key(int64_t size, const char* sample_key, char* out, uint64_t capacity,
                                               uint64_t* out_length) {
  return engine::GuardStatus([&]() -> sn_status {
    if (sample_key == nullptr) return SN_INVALID_ARGUMENT;
    return engine::CopyBytesOut(hash::SampleGroupKey(size, sample_key), out, capacity, out_length);
  });
}

SN_API sn_status sn_duplicate_hash_group_key(const char* first, const char* second, char* out, uint64_t capacity,
                                             uint64_t* out_length) {
  return engine::GuardStatus([&]() -> sn_status {
    if (first == nullptr || second == nullptr) return SN_INVALID_ARGUMENT;
    return engine::CopyBytesOut(hash::HashGroupKey(first, second), out, capacity, out_length);
  });
}

}  // extern "C"
