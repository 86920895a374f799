/*
 * Turns hook records into a fixed byte image and back, and pipe names into process ids and socket
 * paths. The encoder and decoder share one pair of byte helpers and spell out the same offsets
 * separately, so a changed offset or width must change in both.
 */
#include "app/foundation/hooks/hook_pipe_record.h"

#include <cstring>

#include "app/foundation/desktop/user_runtime_folder.h"

namespace sarnovel {
namespace {

constexpr std::u16string_view kPrefix = u"\\\\.\\pipe\\";
constexpr std::u16string_view kSuffix = u"_hookpipe";

// Shifting, not copying memory, keeps the bytes independent of the host's order: 0x0201 in 4 bytes
// gives 01 02 00 00.
void Put(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get(const char* p, int bytes) {
  uint64_t v = 0;
  // The inner cast keeps a negative char from sign-extending over the higher bytes.
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

}  // namespace

void EncodeHookRecord(const HookPipeRecord& r, uint8_t out[kHookRecordSize]) {
  Put(out + 0, r.command, 4);
  Put(out + 4, static_cast<uint32_t>(r.result), 4);
  Put(out + 8, r.window, 8);
  Put(out + 16, r.message, 4);
  Put(out + 20, r.wparam, 8);
  Put(out + 28, static_cast<uint64_t>(r.lparam), 8);
}

std::optional<HookPipeRecord> DecodeHookRecord(std::string_view bytes) {
  if (bytes.size() != kHookRecordSize) return std::nullopt;
  const char* p = bytes.data();
  HookPipeRecord r;
  r.command = static_cast<uint32_t>(Get(p, 4));
  r.result = static_cast<int32_t>(static_cast<uint32_t>(Get(p + 4, 4)));
  r.window = Get(p + 8, 8);
  r.message = static_cast<uint32_t>(Get(p + 16, 4));
  r.wparam = Get(p + 20, 8);
  r.lparam = static_cast<int64_t>(Get(p + 28, 8));
  return r;
}

std::u16string HookPipeName(uint32_t pid) {
  std::u16string digits;
  for (const char c : std::to_string(pid)) digits.push_back(static_cast<char16_t>(c));
  return std::u16string(kPrefix) + digits + std::u16string(kSuffix);
}

bool HookPipeSocket(std::u16string_view name, std::string* path, uint32_t* pid) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // The length cannot wrap: the prefix ends in a backslash and the suffix has none, so they never
  // overlap.
  const std::u16string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Ten digits fit any 32-bit id and cannot overflow the 64-bit sum; barring a leading zero leaves
  // one spelling per id.
  if (digits.empty() || digits.size() > 10 || digits[0] == u'0') return false;
  uint64_t value = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  // Still needed after the length check: 4294967296 has ten digits.
  if (value > 0xFFFFFFFFu) return false;
  std::string folder, error;
  if (!UserRuntimeFolder(&folder, &error)) return false;
  *pid = static_cast<uint32_t>(value);
  *path = folder + "/" + std::to_string(value) + "_hookpipe";
  return true;
}

}  // namespace sarnovel
