// Registry key wrappers: one open key and one current value name, typed reads and writes of
// that value, deletes of values and sub-keys.
//
// CRegistryEx2 never throws: a failure leaves a text in GetErrorText() ("Err:<code>,<name>,
// <operation>" and the like) and returns the default, null, an empty text or false. CRegistryEx
// throws std::runtime_error with the same text in the OEM code page wherever CRegistryEx2
// records one. For both, a missing value is no error, and a missing sub-key in a delete
// neither.
//
// Typed reads follow the system's rules for sizes, not types: GetDword returns any 4-byte
// value as a number (a REG_SZ "7" with its terminator reads as 55) and reads a longer value as
// text and takes its leading decimal number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/system/sys_info.h"
#include "platform/sys/registry.h"

namespace sarnovel {

using platform::HKEY;

// The access mask `Key` opens with: when `use_view` is set and the system is 64-bit, the
// 32-bit view for paths naming "wow6432node" (any case), else the 64-bit view. `system` tells
// the bitness.
platform::REGSAM RegistryViewAccess(std::u16string_view path, platform::REGSAM access, bool use_view,
                                    const SysInfoSource& system = SystemSysInfo());

class CRegistryEx2 {
 public:
  CRegistryEx2(HKEY root, const std::u16string& key_path, const std::u16string& value_name, bool use_view);
  virtual ~CRegistryEx2();
  CRegistryEx2(const CRegistryEx2&) = delete;
  CRegistryEx2& operator=(const CRegistryEx2&) = delete;

  // Closes any open key and opens `path` under the root, for reading and writing or, when
  // that is refused, for reading only. Never creates a key.
  void Key(const char16_t* path);

  uint32_t GetDword(uint32_t default_value);
  uint64_t GetULongLong(uint64_t default_value);
  // The value's bytes when it is REG_BINARY, owned by this object until the next GetBinary,
  // FreeBinary or destruction; null otherwise.
  const uint8_t* GetBinary(uint32_t* length);
  // REG_SZ, REG_EXPAND_SZ (unexpanded) or REG_MULTI_SZ (its first string) up to the first NUL.
  std::u16string GetSz();

  void SetRegData(const void* data, uint32_t size, uint32_t type);
  void SetDword(uint32_t value);
  void SetULongLong(uint64_t value);
  void SetBinary(const void* data, uint32_t size);
  // Writes the text with its terminator; an empty text writes 0 bytes.
  void SetSz(const char16_t* text, uint32_t type);

  bool DelValue();
  // Removes a sub-key that has no sub-keys; the recursive form removes everything below.
  // True on success or when the sub-key is missing.
  bool DelSubHKey(HKEY key, const char16_t* sub_key);
  bool DelSubHKey(const char16_t* sub_key);
  bool DelSubHKeyRecurse(HKEY key, const char16_t* sub_key);
  bool DelSubHKeyRecurse(const char16_t* sub_key);

  void SetRoot(HKEY root);
  void Attach(HKEY key);
  HKEY Detach();
  HKEY GetKey() const { return key_; }
  void Close();
  void SetValueName(const char16_t* name);
  void FreeBinary();
  bool GetUseView() const { return use_view_; }
  void SetUseView(bool use_view) { use_view_ = use_view; }
  std::u16string GetErrorText() const { return error_; }
  void SetErrorText(const std::u16string& text) { error_ = text; }

 private:
  bool DeleteSubKey(HKEY key, const char16_t* sub_key, bool recurse);

  HKEY key_ = nullptr;
  HKEY root_;
  std::u16string value_name_;
  std::unique_ptr<uint8_t[]> binary_;
  bool use_view_;
  std::u16string error_;
};

class CRegistryEx {
 public:
  // Root HKEY_LOCAL_MACHINE, views on. A non-empty path is opened at once; a failure throws.
  CRegistryEx(const std::u16string& key_path, const std::u16string& value_name);
  virtual ~CRegistryEx();
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  void Key(const char16_t* path);
  uint32_t GetDword(uint32_t default_value);
  const uint8_t* GetBinary(uint32_t* length);
  std::u16string GetSz();

  // 0 on success; throws otherwise.
  uint32_t SetRegData(const void* data, uint32_t size, uint32_t type);
  uint32_t SetDword(uint32_t value);
  uint32_t SetBinary(const void* data, uint32_t size);
  uint32_t SetSz(const char16_t* text, uint32_t type);

  bool DelValue();
  // 0, or 2 when the sub-key is missing; throws for other failures.
  static uint32_t DelSubHKey(HKEY key, const char16_t* sub_key);
  uint32_t DelSubHKey(const char16_t* sub_key);
  static uint32_t DelSubHKeyRecurse(HKEY key, const char16_t* sub_key);
  uint32_t DelSubHKeyRecurse(const char16_t* sub_key);

  void SetRoot(HKEY root);
  void Attach(HKEY key);
  HKEY Detach();
  HKEY GetKey() const { return key_; }
  void Close();
  void SetValueName(const char16_t* name);
  void FreeBinary();
  bool GetUseView() const { return use_view_; }
  void SetUseView(bool use_view) { use_view_ = use_view; }

 private:
  HKEY key_ = nullptr;
  HKEY root_ = platform::HKEY_LOCAL_MACHINE;
  std::u16string value_name_;
  std::unique_ptr<uint8_t[]> binary_;
  bool use_view_ = true;
};

}  // namespace sarnovel
