// Cheap content keys of the duplicate scan: a 150-byte sample of small files, XXH32 of the
// first and last 4 KiB of larger ones, and the group keys built from them.
//
// Key texts: small-file sample key = 300 hex digits; head key = 8-digit hash text of the first
// min(size, 4096) bytes; second-level key = head key '|' tail part (hash of the last 4096
// bytes, or the head key again for sizes up to 4096). Sample group key = decimal size ' '
// sample key; hash group key = sample group key ' ' whole-file hash text.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/src/core/status.h"
#include "engine/src/hash/work_items.h"

namespace sarnovel::hash {

inline constexpr int64_t kSmallFileLimit = 150;  // files up to this size are sampled whole
inline constexpr std::size_t kSampleBytes = 150;
inline constexpr std::size_t kSampleHexLength = 2 * kSampleBytes;
inline constexpr int64_t kEdgeBlock = 4096;

// The 300-digit sample of the file. sizes up to 150: its first 150 bytes (zeros past the end);
// larger: 50 bytes at 0, at size/2 - 25 and at size - 50. SN_FAILURE when the file cannot be
// opened (or is not regular) or a read fails. *key is written only on success.
// `opened`, when given, receives the fstat of the file read; `reach`, when given, says how a
// walk's file is reached (RegularFile::Open), else the path is opened as it is.
engine::Status SampleHex(std::u16string_view path, int64_t size, std::string* key, struct stat* opened = nullptr,
                         const duplicate::WalkedReach* reach = nullptr);

// Hash text of the first (or, with from_tail, the last) min(size, 4096) bytes. False when the
// file cannot be read or holds fewer bytes than that (it shrank since the walk).
bool HashFileEdge(std::u16string_view path, int64_t size, bool from_tail, std::string* out,
                  struct stat* opened = nullptr, const duplicate::WalkedReach* reach = nullptr);

// The second-level key of an item whose `prefix` holds its head key, read by the item's reach. False (output untouched)
// when the tail cannot be hashed.
bool BuildTailSampleKey(const duplicate::SampleWorkItem& item, std::string* out);

// The part of a sample key before its first '|', or the whole key.
std::string_view SampleKeyHead(std::string_view sample_key);

std::string SampleGroupKey(int64_t size, std::string_view sample_key);
std::string HashGroupKey(std::string_view first, std::string_view second);

}  // namespace sarnovel::hash
