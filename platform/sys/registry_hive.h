// The in-memory tree of one registry hive and its file form (see doc/registry-format.md).
//
// Key and value names compare without case (FoldCase, as the private-profile engine folds);
// names keep the spelling they were created with. Values keep their type and exact bytes.
// Sub-keys are kept in folded-name order, values in the order they were first set, which is
// the order enumeration reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::platform {

struct RegistryValue {
  std::u16string name;
  uint32_t type = 0;
  std::string data;
};

struct RegistryKey {
  std::u16string name;
  uint64_t last_write = 0;  // file time (100 ns since 1601, UTC)
  std::vector<RegistryValue> values;
  std::vector<RegistryKey> sub_keys;

  RegistryKey* FindSubKey(std::u16string_view name);
  const RegistryKey* FindSubKey(std::u16string_view name) const;
  // The sub-key of that name, created in order when missing; *created says which.
  RegistryKey& EnsureSubKey(std::u16string_view name, bool* created);
  // Removes the sub-key; false when there is none.
  bool RemoveSubKey(std::u16string_view name);

  RegistryValue* FindValue(std::u16string_view name);
  const RegistryValue* FindValue(std::u16string_view name) const;
  void SetValue(std::u16string_view name, uint32_t type, std::string_view data);
  bool RemoveValue(std::u16string_view name);
};

// Limits a hive keeps and a reader enforces: longer names, deeper trees or bigger values are
// damage.
inline constexpr size_t kMaxKeyNameUnits = 255;
inline constexpr size_t kMaxValueNameUnits = 16383;
inline constexpr size_t kMaxValueBytes = 16u << 20;
inline constexpr size_t kMaxKeyDepth = 512;

// The file form of the whole tree under `root` (whose own name is not stored).
std::string EncodeHive(const RegistryKey& root);

// Reads a file form. nullopt for any damage (wrong magic or version, a length that lies, a
// checksum mismatch, bytes after the end, a limit exceeded): the caller treats the hive as
// empty, and its next write replaces the file whole.
std::optional<RegistryKey> DecodeHive(std::string_view bytes);

}  // namespace sarnovel::platform
