/*
 * Serves registry reads and changes by loading the hive file afresh, so no key tree stays in
 * memory between calls. A handle is a number in a mutex-guarded table that maps it to a hive, a
 * path of names and the rights asked for. An operation resolves the handle, opens a HiveSession
 * that locks the folder and decodes the file, walks to a node, then copies data out or edits the
 * node. Edits reach disk only through Save, which must run while the same session holds its
 * exclusive lock. Node pointers aim into the session's tree and die with it.
 */
#include "platform/sys/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/os/file_time.h"
#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/sys/atomic_replace.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/registry_hive.h"
#include "platform/sys/user_folders.h"

namespace sarnovel::platform {
namespace {

constexpr char kHiveFile[] = "hive.dat";
constexpr char kMachineFolder[] = "/etc/xdg/Orvantis/Brevalo/registry";
// 268435456 bytes (256 MiB); Load treats a larger file as an empty hive.
constexpr off_t kMaxHiveBytes = 256 << 20;
// Rights that change a key: value and sub-key writes, links, DELETE, WRITE_DAC, WRITE_OWNER.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x10000 | 0x40000 | 0x80000;

enum class Hive { kUser, kMachine };

// Holds names and not a node, since the tree is reloaded for each operation. A handle to a deleted
// key works again once a key with the same path exists.
struct OpenKey {
  Hive hive = Hive::kUser;
  std::vector<std::u16string> path;
  REGSAM sam = 0;
};

struct Table {
  platform::Mutex mu;
  std::unordered_map<uintptr_t, OpenKey> keys GUARDED_BY(mu);
  // Numbers run 0x1000, 0x1004, 0x1008. As multiples of 4 they cannot equal the predefined
  // 0x80000001 or 0x80000002.
  uintptr_t next GUARDED_BY(mu) = 0x1000;
  std::optional<std::string> machine_folder GUARDED_BY(mu);
};

Table& Keys() {
  static Table* t = new Table;  // never destroyed: handles may be closed during exit
  return *t;
}

bool IsMachine(HKEY key) { return key == HKEY_LOCAL_MACHINE; }

// Hands out a copy of the entry, so the table lock is released before any file is touched. The
// predefined keys bypass the table; their empty path means the root of the hive.
bool Resolve(HKEY key, OpenKey* out) {
  if (key == HKEY_CURRENT_USER) {
    *out = OpenKey{Hive::kUser, {}, KEY_ALL_ACCESS};
    return true;
  }
  if (IsMachine(key)) {
    *out = OpenKey{Hive::kMachine, {}, KEY_READ};
    return true;
  }
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  auto it = t.keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == t.keys.end()) return false;
  *out = it->second;
  return true;
}

// Numbers are not reused after a close, so a stale handle fails to resolve instead of reaching a
// newer key.
HKEY Register(OpenKey key) {
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  const uintptr_t h = t.next;
  t.next += 4;
  t.keys.emplace(h, std::move(key));
  return reinterpret_cast<HKEY>(h);
}

// Splits a sub-key path at '\'. Empty parts (a leading, doubled or final '\') are skipped;
// a name longer than the limit is refused.
bool SplitPath(LPCWSTR sub_key, std::vector<std::u16string>* parts) {
  if (sub_key == nullptr) return true;
  std::u16string_view rest(sub_key);
  while (!rest.empty()) {
    const size_t cut = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, cut);
    if (part.size() > kMaxKeyNameUnits) return false;
    if (!part.empty()) parts->emplace_back(part);
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // Names already in *parts count too: RegOpenKeyExW passes the handle's own path, so there the
  // limit covers the full depth.
  return parts->size() <= kMaxKeyDepth;
}

uint64_t Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromTimespec(ts);
}

// Null and empty names both select the default value, which is stored under the empty name.
std::u16string_view NameOf(LPCWSTR name) { return name == nullptr ? std::u16string_view() : std::u16string_view(name); }

// One hive loaded under its folder lock: shared for reads, exclusive for writes.
class HiveSession {
 public:
  // Locks the folder and not hive.dat, because Save replaces that file: a lock on the old file
  // would not hold off a process that opens the new one.
  LSTATUS Open(Hive hive, bool write) {
    folder_ = hive == Hive::kUser ? UserRegistryFolder() : MachineRegistryFolder();
    // With no folder there is nothing to lock: a reader sees the empty default root, a writer
    // fails.
    if (folder_.empty()) return write ? kErrorPathNotFound : kErrorSuccess;
    if (write) {
      if (const uint32_t e = CreateFolderChain(folder_, 0700)) return static_cast<LSTATUS>(e);
    }
    dir_.Reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_.valid()) {
      // A missing folder is an empty hive to a reader.
      if (!write && (errno == ENOENT || errno == ENOTDIR)) return kErrorSuccess;
      return static_cast<LSTATUS>(WinErrorForPath(errno, folder_));
    }
    // Waits until the lock is granted; a signal can break the wait with EINTR, which only means
    // trying again.
    while (::flock(dir_.get(), write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) return static_cast<LSTATUS>(WinErrorFromErrno(errno));
    }
    // Loading after the lock is held makes a change start from the last completed write; the other
    // order could drop another writer's edit.
    Load();
    return kErrorSuccess;
  }

  RegistryKey& root() { return root_; }

  // The key at `path`, or null when it (or a parent) is missing.
  RegistryKey* Find(const std::vector<std::u16string>& path) {
    // An empty path yields the root itself. Adding or removing keys higher up can move nodes, so a
    // pointer from here must not be kept across such an edit.
    RegistryKey* k = &root_;
    for (const auto& part : path) {
      k = k->FindSubKey(part);
      if (k == nullptr) return nullptr;
    }
    return k;
  }

  // Writes the whole tree, not a difference, so it may follow only a successful Open for writing.
  LSTATUS Save() {
    std::optional<ReplaceOwner> owner;
    // Load records the owner even when the contents do not decode, so replacing a damaged file
    // still asks for the old user and group.
    if (existing_) owner = ReplaceOwner{uid_, gid_};
    // What a write killed half-way left behind; under the lock no other write is running, yet
    // only those older than a day go, as everywhere temporaries are swept.
    RemoveStaleReplaceTemporaries(folder_, std::string(".") + kHiveFile);
    return static_cast<LSTATUS>(
        ReplaceFileAtomically(folder_ + "/" + kHiveFile, folder_, EncodeHive(root_), 0600, owner));
  }

 private:
  void Load() {
    // Opened relative to the locked folder. O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK
    // keeps the open from hanging on a FIFO, which S_ISREG then rejects.
    UniqueFd fd(::openat(dir_.get(), kHiveFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes) {
      return;  // missing or unusable: an empty hive
    }
    existing_ = true;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read may return less than asked, so each round continues at got. End of file or an error
    // stops it early, and a hive cut short this way fails the length check in DecodeHive.
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (auto decoded = DecodeHive(bytes)) root_ = std::move(*decoded);
  }

  std::string folder_;
  UniqueFd dir_;
  RegistryKey root_;
  bool existing_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Loads the hive of an open key for reading and finds the key; 1018 when it was deleted.
LSTATUS ReadKey(HKEY key, REGSAM need, HiveSession* session, const RegistryKey** out) {
  OpenKey k;
  if (!Resolve(key, &k)) return kErrorInvalidHandle;
  // All bits of need must be held: a handle with only KEY_SET_VALUE (2) fails a need of
  // KEY_QUERY_VALUE (1), as 2 & 1 is 0. Testing before Open means a refused call touches no file.
  if ((k.sam & need) != need) return kErrorAccessDenied;
  if (const LSTATUS e = session->Open(k.hive, false)) return e;
  *out = session->Find(k.path);
  return *out == nullptr ? ERROR_KEY_DELETED : LSTATUS{kErrorSuccess};
}

// Loads the hive of an open key for a change; the machine hive is never written.
LSTATUS WriteKey(HKEY key, REGSAM need, HiveSession* session, OpenKey* k, RegistryKey** out) {
  if (!Resolve(key, k)) return kErrorInvalidHandle;
  // A need of 0 leaves only the hive test, as when sub-keys are created or deleted.
  if (k->hive == Hive::kMachine || (k->sam & need) != need) return kErrorAccessDenied;
  // The exclusive lock lasts as long as the caller's session, which makes load, edit and Save one
  // step to other processes.
  if (const LSTATUS e = session->Open(k->hive, true)) return e;
  *out = session->Find(k->path);
  return *out == nullptr ? ERROR_KEY_DELETED : LSTATUS{kErrorSuccess};
}

// Copies `data` out the way the query calls do.
LSTATUS CopyData(const std::string& data, BYTE* out, DWORD* out_size) {
  if (out != nullptr && out_size == nullptr) return kErrorInvalidParameter;
  // With neither pointer the call only tells that the value exists.
  if (out_size == nullptr) return kErrorSuccess;
  // The capacity is saved before *out_size is overwritten with the needed size. For 10 bytes of
  // data and a capacity of 4, *out_size becomes 10, nothing is copied and ERROR_MORE_DATA is
  // returned.
  const DWORD have = *out_size;
  *out_size = static_cast<DWORD>(data.size());
  if (out == nullptr) return kErrorSuccess;
  if (have < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  return kErrorSuccess;
}

LSTATUS CopyName(std::u16string_view name, LPWSTR out, DWORD* out_size) {
  if (out == nullptr || out_size == nullptr) return kErrorInvalidParameter;
  // The terminator needs room as well: a 5-unit name takes a capacity of at least 6 and returns 5.
  // On failure *out_size keeps the caller's number.
  if (*out_size <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = u'\0';
  *out_size = static_cast<DWORD>(name.size());
  return kErrorSuccess;
}

// Walks to the parent of the last name, because the node is taken out of its parent's list and the
// parent's time is stamped. The early returns leave the file as it was, since only Save writes.
LSTATUS DeleteSubKey(HKEY key, LPCWSTR sub_key, bool recurse) {
  std::vector<std::u16string> parts;
  if (!SplitPath(sub_key, &parts)) return kErrorInvalidParameter;
  OpenKey k;
  HiveSession s;
  RegistryKey* base;
  if (const LSTATUS e = WriteKey(key, 0, &s, &k, &base)) return e;
  if (parts.empty()) return kErrorAccessDenied;  // a key does not delete itself here
  const std::u16string last = parts.back();
  parts.pop_back();
  RegistryKey* parent = base;
  for (const auto& part : parts) {
    parent = parent->FindSubKey(part);
    if (parent == nullptr) return kErrorFileNotFound;
  }
  RegistryKey* victim = parent->FindSubKey(last);
  if (victim == nullptr) return kErrorFileNotFound;
  if (!recurse && !victim->sub_keys.empty()) return ERROR_KEY_HAS_CHILDREN;
  // Destroys the node with its whole subtree, so victim must not be used from here on.
  parent->RemoveSubKey(last);
  parent->last_write = Now();
  return s.Save();
}

}  // namespace

std::string UserRegistryFolder() {
  const std::string config = ConfigHome();
  return config.empty() ? std::string() : config + "/Orvantis/Brevalo/registry";
}

// Takes the table lock, so it must not be called with that lock held; Resolve has let go of it
// before HiveSession::Open gets here.
std::string MachineRegistryFolder() {
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  return t.machine_folder.value_or(kMachineFolder);
}

// Each session asks for the folder again, so a change applies from the next operation on, even to
// handles already open.
void SetMachineRegistryFolderForTesting(std::optional<std::string> folder) {
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  t.machine_folder = std::move(folder);
}

std::optional<std::string> MachineRegistryFolderForTesting() {
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  return t.machine_folder;
}

// Loads the hive only to confirm that the key exists; the session and its lock end with the call,
// and the handle keeps just the path.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM sam, HKEY* result) {
  if (result == nullptr) return kErrorInvalidParameter;
  *result = nullptr;
  OpenKey k;
  if (!Resolve(key, &k)) return kErrorInvalidHandle;
  // Appends to the parent handle's path: a handle at A opened with B\C yields A, B, C.
  if (!SplitPath(sub_key, &k.path)) return kErrorInvalidParameter;
  // Decided before the lookup, so a write right is refused even for a missing key. KEY_READ
  // (0x20019) shares no bit with kWriteRights (0xD0026) and passes.
  if (k.hive == Hive::kMachine && (sam & kWriteRights) != 0) return kErrorAccessDenied;
  HiveSession s;
  if (const LSTATUS e = s.Open(k.hive, false)) return e;
  if (s.Find(k.path) == nullptr) return kErrorFileNotFound;
  // The new handle holds exactly the rights asked for, not those of the handle it was opened from.
  k.sam = sam;
  *result = Register(std::move(k));
  return kErrorSuccess;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM sam, const void*, HKEY* result,
                        DWORD* disposition) {
  if (result == nullptr) return kErrorInvalidParameter;
  *result = nullptr;
  std::vector<std::u16string> parts;
  if (!SplitPath(sub_key, &parts)) return kErrorInvalidParameter;
  OpenKey k;
  HiveSession s;
  RegistryKey* k_node;
  if (const LSTATUS e = WriteKey(key, 0, &s, &k, &k_node)) return e;
  bool any_created = false;
  RegistryKey* node = k_node;
  for (const auto& part : parts) {
    bool created = false;
    // Stays valid across the insertion below, which can move the elements of parent->sub_keys but
    // not parent itself.
    RegistryKey* parent = node;
    node = &node->EnsureSubKey(part, &created);
    if (created) {
      const uint64_t now = Now();
      parent->last_write = now;
      node->last_write = now;
      any_created = true;
    }
  }
  // Opening keys that all exist writes nothing. Saving before Register means a failed write hands
  // out no handle.
  if (any_created) {
    if (const LSTATUS e = s.Save()) return e;
  }
  // Added only now, because WriteKey looked up the base key by k.path before the new names
  // existed.
  k.path.insert(k.path.end(), parts.begin(), parts.end());
  k.sam = sam;
  *result = Register(std::move(k));
  if (disposition != nullptr) {
    *disposition = any_created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return kErrorSuccess;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || IsMachine(key)) return kErrorSuccess;
  Table& t = Keys();
  platform::MutexLock lock(t.mu);
  // erase returns the number of entries removed, so closing the same handle twice gives
  // kErrorInvalidHandle.
  return t.keys.erase(reinterpret_cast<uintptr_t>(key)) == 1 ? kErrorSuccess : kErrorInvalidHandle;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* data_size) {
  HiveSession s;
  const RegistryKey* node;
  if (const LSTATUS e = ReadKey(key, KEY_QUERY_VALUE, &s, &node)) return e;
  const RegistryValue* v = node->FindValue(NameOf(value_name));
  if (v == nullptr) return kErrorFileNotFound;
  // Stored before the copy, so the type is known even when the buffer is too small.
  if (type != nullptr) *type = v->type;
  return CopyData(v->data, data, data_size);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return kErrorInvalidParameter;
  // DecodeKey enforces the same limits, so a value beyond them would make the whole file
  // unreadable at the next load.
  if (size > kMaxValueBytes || NameOf(value_name).size() > kMaxValueNameUnits) {
    return kErrorInvalidParameter;
  }
  OpenKey k;
  HiveSession s;
  RegistryKey* node;
  if (const LSTATUS e = WriteKey(key, KEY_SET_VALUE, &s, &k, &node)) return e;
  node->SetValue(NameOf(value_name), type, std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
  node->last_write = Now();
  return s.Save();
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  OpenKey k;
  HiveSession s;
  RegistryKey* node;
  if (const LSTATUS e = WriteKey(key, KEY_SET_VALUE, &s, &k, &node)) return e;
  // Nothing has changed here, so returning without Save keeps the file and the key's time as they
  // were.
  if (!node->RemoveValue(NameOf(value_name))) return kErrorFileNotFound;
  node->last_write = Now();
  return s.Save();
}

LSTATUS SHDeleteEmptyKeyW(HKEY key, LPCWSTR sub_key) { return DeleteSubKey(key, sub_key, false); }

LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR sub_key) { return DeleteSubKey(key, sub_key, true); }

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, DWORD* class_size, DWORD*, DWORD* sub_keys, DWORD* max_sub_key_len,
                         DWORD* max_class_len, DWORD* values, DWORD* max_value_name_len, DWORD* max_value_len,
                         DWORD* security_descriptor_size, FILETIME* last_write_time) {
  HiveSession s;
  const RegistryKey* node;
  if (const LSTATUS e = ReadKey(key, KEY_QUERY_VALUE, &s, &node)) return e;
  if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = u'\0';
  if (class_size != nullptr) *class_size = 0;
  size_t longest_key = 0, longest_name = 0, longest_data = 0;
  // These scans leave a maximum at 0 when the list is empty.
  for (const auto& k : node->sub_keys) longest_key = std::max(longest_key, k.name.size());
  for (const auto& v : node->values) {
    longest_name = std::max(longest_name, v.name.size());
    longest_data = std::max(longest_data, v.data.size());
  }
  if (sub_keys != nullptr) *sub_keys = static_cast<DWORD>(node->sub_keys.size());
  if (max_sub_key_len != nullptr) *max_sub_key_len = static_cast<DWORD>(longest_key);
  if (max_class_len != nullptr) *max_class_len = 0;
  if (values != nullptr) *values = static_cast<DWORD>(node->values.size());
  if (max_value_name_len != nullptr) *max_value_name_len = static_cast<DWORD>(longest_name);
  if (max_value_len != nullptr) *max_value_len = static_cast<DWORD>(longest_data);
  if (security_descriptor_size != nullptr) *security_descriptor_size = 0;
  if (last_write_time != nullptr) {
    // Splits the 64-bit time: 0x0123456789ABCDEF gives low 0x89ABCDEF and high 0x01234567.
    last_write_time->dwLowDateTime = static_cast<DWORD>(node->last_write);
    last_write_time->dwHighDateTime = static_cast<DWORD>(node->last_write >> 32);
  }
  return kErrorSuccess;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD*, DWORD* type, BYTE* data,
                      DWORD* data_size) {
  HiveSession s;
  const RegistryKey* node;
  if (const LSTATUS e = ReadKey(key, KEY_QUERY_VALUE, &s, &node)) return e;
  // The index counts in the tree as loaded by this call; removing a value between two calls shifts
  // the later ones down.
  if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue& v = node->values[index];
  // On success *name_size now holds the name's length, even if CopyData then reports
  // ERROR_MORE_DATA. A caller that retries has to set it back to the buffer's capacity.
  if (const LSTATUS e = CopyName(v.name, name, name_size)) return e;
  if (type != nullptr) *type = v.type;
  return CopyData(v.data, data, data_size);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD*, LPWSTR key_class, DWORD* class_size,
                      FILETIME* last_write_time) {
  HiveSession s;
  const RegistryKey* node;
  // Listing sub-keys takes its own right, KEY_ENUMERATE_SUB_KEYS, where values need
  // KEY_QUERY_VALUE.
  if (const LSTATUS e = ReadKey(key, KEY_ENUMERATE_SUB_KEYS, &s, &node)) return e;
  if (index >= node->sub_keys.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryKey& k = node->sub_keys[index];
  if (const LSTATUS e = CopyName(k.name, name, name_size)) return e;
  if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = u'\0';
  if (class_size != nullptr) *class_size = 0;
  if (last_write_time != nullptr) {
    last_write_time->dwLowDateTime = static_cast<DWORD>(k.last_write);
    last_write_time->dwHighDateTime = static_cast<DWORD>(k.last_write >> 32);
  }
  return kErrorSuccess;
}

}  // namespace sarnovel::platform
