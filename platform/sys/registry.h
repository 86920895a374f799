// The registry: RegOpenKeyExW and its family over file-backed hives.
//
// HKEY_CURRENT_USER is the hive in <config home>/Orvantis/Brevalo/registry/; it does not move
// with any program setting. HKEY_LOCAL_MACHINE is read-only: the hive in
// /etc/xdg/Orvantis/Brevalo/registry/ when that exists, else an empty tree; opening it with any
// write right gives access denied (5). Each hive is one file (doc/registry-format.md) read
// under a shared flock on its folder and replaced atomically under an exclusive one, so
// writers in any process never lose each other's changes. A damaged file reads as an empty
// hive and the next write replaces it.
//
// Key and value names compare without case; sub-key paths separate names with '\' only ('/'
// is an ordinary character of a name, and no name ever becomes a file name). The 32- and
// 64-bit view flags are accepted and both views read the same tree.
//
// An open key is a handle into a process-wide table, safe to use from any thread. A handle
// names a key by its path: when the key is deleted, operations on it give key-deleted (1018).
// Results are Windows error numbers (0 on success).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;
inline constexpr LSTATUS ERROR_KEY_HAS_CHILDREN = 1020;

// Opens an existing sub-key (null or empty: the key itself again). 2 when it is missing,
// 5 for a write right on the machine hive, 6 for an unknown handle, 87 for a null result.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM sam, HKEY* result);

// Opens the sub-key, creating it and its missing parents; *disposition (may be null) says
// which. The machine hive gives 5. `key_class` and `security` are ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM sam,
                        const void* security, HKEY* result, DWORD* disposition);

// 0 for the predefined keys; 6 for an unknown handle.
LSTATUS RegCloseKey(HKEY key);

// Reads a value (null or empty name: the key's default value). With `data` null and
// `data_size` given, stores the size only. A buffer smaller than the value gives
// ERROR_MORE_DATA with the needed size in *data_size; 2 when the value is missing.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size);

// Sets a value to exactly `size` bytes of `data` with `type`, creating or replacing it.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// 2 when the value is missing.
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name);

// Removes the sub-key when it has no sub-keys of its own (values go with it), else
// ERROR_KEY_HAS_CHILDREN; 2 when it is missing.
LSTATUS SHDeleteEmptyKeyW(HKEY key, LPCWSTR sub_key);
// Removes the sub-key with everything below it; 2 when it is missing.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR sub_key);

// Counts and longest lengths (names in characters without the terminator, data in bytes);
// every out pointer may be null. Classes are always empty and security descriptors 0 bytes.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, DWORD* class_size, DWORD* reserved, DWORD* sub_keys,
                         DWORD* max_sub_key_len, DWORD* max_class_len, DWORD* values, DWORD* max_value_name_len,
                         DWORD* max_value_len, DWORD* security_descriptor_size, FILETIME* last_write_time);

// The index-th value (in the order values were first set). *name_size is the buffer in
// characters on entry and the name length without terminator on return; a name that does not
// fit with its terminator, or data larger than *data_size, gives ERROR_MORE_DATA.
// ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* data_size);

// The index-th sub-key in case-folded name order; sizes as for RegEnumValueW.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved, LPWSTR key_class,
                      DWORD* class_size, FILETIME* last_write_time);

// The folders the hives live in.
std::string UserRegistryFolder();
std::string MachineRegistryFolder();

// Points the machine hive at another folder (nullopt: back to /etc/xdg). The user hive
// follows the configuration home of SetFolderInputsForTesting.
void SetMachineRegistryFolderForTesting(std::optional<std::string> folder);
// The folder set there (nullopt: none, the system one is used), so a test can put it back.
std::optional<std::string> MachineRegistryFolderForTesting();

}  // namespace sarnovel::platform
