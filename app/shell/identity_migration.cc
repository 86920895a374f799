/*
 * Brings an earlier identity's settings folder and registry key over to the current one at
 * start-up. MigrateLegacyIdentity settles the root, copies the folder unless the marker file
 * exists, then hands over to MigrateLegacyRegistry, which copies the key unless its completion
 * value exists. Each mark is written only after its copy succeeded, and the copy of registry
 * values skips existing ones, so a broken-off run can simply be repeated. The first failure ends
 * the whole sequence.
 */
#include "app/shell/identity_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/online/config_root.h"
#include "app/shell/folder_copy.h"
#include "platform/os/win_error.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/text/utf.h"

namespace sarnovel::shell {

using namespace platform;  // the registry's Windows names

namespace {

// The start key is depth 0, so keys at depth 64 are still copied and depth 65 is refused. The
// limit bounds the recursion and the open handles, since each level keeps two keys open.
constexpr int kMaxKeyDepth = 64;
constexpr LSTATUS kErrorInvalidData = 13;
// Reading is needed as well as writing, because CopyValues first asks the destination whether a
// value exists.
constexpr REGSAM kDestinationAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Closes a key however the caller leaves.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // Not copyable, since two holders of one key would close it twice.
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  // For one open call per holder: a second one would overwrite the first key without closing it.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The size limits come from RegQueryInfoKeyW, whose name length leaves out the terminating null;
// the extra elements make room for it and keep the data buffer from being empty when all values
// are.
LSTATUS CopyValues(HKEY source, HKEY destination, DWORD max_name, DWORD max_data) {
  std::vector<char16_t> name(max_name + 2);
  std::vector<BYTE> data(max_data + 1);
  for (DWORD index = 0;; ++index) {
    // Both sizes are reset for each value, because the enumeration replaces them with the actual
    // lengths. RegSetValueExW below relies on that to write exactly the bytes read.
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LSTATUS status = RegEnumValueW(source, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) return 0;
    if (status != 0) return status;
    status = RegQueryValueExW(destination, name.data(), nullptr, nullptr, nullptr, nullptr);
    if (status == 0) continue;  // kept as it is
    if (status != kErrorFileNotFound) return status;
    status = RegSetValueExW(destination, name.data(), 0, type, data.data(), data_size);
    if (status != 0) return status;
  }
}

}  // namespace

LSTATUS CopyRegistryTree(HKEY source, HKEY destination, int depth) {
  if (depth > kMaxKeyDepth) return platform::kErrorBadPathname;
  DWORD max_sub_key = 0, max_name = 0, max_data = 0;
  LSTATUS status = RegQueryInfoKeyW(source, nullptr, nullptr, nullptr, nullptr, &max_sub_key, nullptr, nullptr,
                                    &max_name, &max_data, nullptr, nullptr);
  if (status != 0) return status;
  status = CopyValues(source, destination, max_name, max_data);
  if (status != 0) return status;

  std::vector<char16_t> name(max_sub_key + 2);
  for (DWORD index = 0;; ++index) {
    DWORD name_size = static_cast<DWORD>(name.size());
    status = RegEnumKeyExW(source, index, name.data(), &name_size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
      // A sub-key added since the size query.
      name.resize(name.size() * 2 + 2);
      // Undoes the loop's increment so that the same sub-key is read again with the larger buffer.
      // At index 0 the unsigned value wraps to 4294967295 and the increment brings it back to 0.
      --index;
      continue;
    }
    if (status == ERROR_NO_MORE_ITEMS) return 0;
    if (status != 0) return status;
    // Declared inside the loop so that both keys are closed before the next sub-key is opened.
    KeyHolder from, to;
    status = RegOpenKeyExW(source, name.data(), 0, KEY_READ, from.out());
    if (status != 0) return status;
    status = RegCreateKeyExW(destination, name.data(), 0, nullptr, REG_OPTION_NON_VOLATILE, kDestinationAccess, nullptr,
                             to.out(), nullptr);
    if (status != 0) return status;
    status = CopyRegistryTree(from.get(), to.get(), depth + 1);
    if (status != 0) return status;
  }
}

LSTATUS MigrateLegacyRegistry(const std::u16string& legacy_key, const std::u16string& new_key) {
  KeyHolder legacy, current;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, legacy_key.c_str(), 0, KEY_READ, legacy.out());
  if (status == kErrorFileNotFound || status == kErrorPathNotFound) return 0;
  if (status != 0) return status;
  status = RegCreateKeyExW(HKEY_CURRENT_USER, new_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kDestinationAccess,
                           nullptr, current.out(), nullptr);
  if (status != 0) return status;

  DWORD type = 0, value = 0, size = sizeof value;
  status =
      RegQueryValueExW(current.get(), kRegistryMigrationValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // The completion value is missing on a first run and also after a copy that broke off, as it is
  // written last; both cases run the full copy.
  if (status == kErrorFileNotFound) {
    status = CopyRegistryTree(legacy.get(), current.get(), 0);
    if (status != 0) return status;
    const DWORD done = 1;
    return RegSetValueExW(current.get(), kRegistryMigrationValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&done),
                          sizeof done);
  }
  if (status == ERROR_MORE_DATA) return kErrorInvalidData;  // larger than a DWORD
  if (status != 0) return status;
  // Type, size and value must all match. Anything else is reported instead of being taken for
  // "done" or "not done", and nothing is copied over it.
  return type == REG_DWORD && size == sizeof value && value == 1 ? 0 : kErrorInvalidData;
}

bool MigrateLegacyIdentity(const Environment& env) {
  std::u16string root;
  bool probe = false;
  if (!GetConfigRoot(env, root, &probe)) return false;
  if (probe) return EnsureDirectory(root) == 0;

  const std::string config_home = env.ConfigHome();
  if (config_home.empty()) return false;
  // The XDG base folder may not exist yet on a fresh account; it is made 0700 as the XDG rules
  // ask, so the root's one-level creation below can succeed.
  struct stat st;
  if (lstat(config_home.c_str(), &st) != 0 && CreateFolderChain(config_home, 0700) != 0) return false;
  const std::u16string legacy = Utf8ToUtf16Lossless(config_home) + u"/" + LEGACY_PRODUCT_IDENTITY;
  const std::string marker = Utf16ToUtf8Lossless(root) + "/" + Utf16ToUtf8Lossless(kMigrationMarkerName);

  if (lstat(marker.c_str(), &st) != 0) {
    if (CopyFolderTree(legacy, root, 0) != 0) return false;
    // Has to be read after the copy, which may have made the root, and before EnsureDirectory,
    // after which the root would exist in every case and the marker would be written too early.
    const bool root_exists = lstat(Utf16ToUtf8Lossless(root).c_str(), &st) == 0;
    if (EnsureDirectory(root) != 0) return false;
    // Without a root before this start there was nothing to migrate yet: the folder step runs
    // again next time, when the root exists.
    if (root_exists) {
      const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      // EEXIST is fine: the next start only tests whether something of that name exists, and
      // O_EXCL leaves what is there untouched.
      if (fd < 0 && errno != EEXIST) return false;
      if (fd >= 0) close(fd);
    }
  } else if (EnsureDirectory(root) != 0) {
    return false;
  }
  // Runs whether or not the folder step was skipped, as the registry keeps its own completion
  // mark.
  return MigrateLegacyRegistry(std::u16string(u"SOFTWARE\\") + LEGACY_PRODUCT_IDENTITY,
                               std::u16string(u"SOFTWARE\\") + PRODUCT_IDENTITY) == 0;
}

}  // namespace sarnovel::shell
