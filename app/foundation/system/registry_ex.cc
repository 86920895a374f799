/*
 * Does typed reads, writes and deletes on one open registry key and one current value name per
 * wrapper object. The work is in the free functions of the unnamed namespace; those that can
 * explain a failure fill a text supplied by the caller and leave it alone on success. CRegistryEx2
 * clears its stored text and passes that in, while CRegistryEx passes a local one and throws if it
 * comes back non-empty. Key or Attach must supply a key before a value can be reached, and both
 * close the key held before.
 */
#include "app/foundation/system/registry_ex.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/foundation/base/file_ini.h"
#include "app/foundation/base/format_w.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/system/sys_info.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"

namespace sarnovel {
namespace {

using namespace platform;  // the registry calls and constants

// Both wrappers share these; `cls` names the class in error texts ("CRegistryEx2").
std::u16string Op(std::u16string_view cls, std::u16string_view op) {
  return std::u16string(cls) + u"::" + std::u16string(op);
}

std::u16string CodeText(LSTATUS code, std::u16string_view name, std::u16string_view cls, std::u16string_view op) {
  return FormatW(u"Err:%d,%s,%s", code, name, Op(cls, op));
}

// Asks for read and write access first, then for read access alone, so a read-only key still
// opens. Only the second result reaches the text: a missing key fails both times and is reported
// from the read-only attempt.
HKEY OpenKey(HKEY root, const char16_t* path, bool use_view, std::u16string_view cls, std::u16string* err) {
  const std::u16string_view p = path ? std::u16string_view(path) : std::u16string_view();
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, RegistryViewAccess(p, KEY_READ | KEY_WRITE, use_view), &key) == 0) {
    return key;
  }
  const LSTATUS e = RegOpenKeyExW(root, path, 0, RegistryViewAccess(p, KEY_READ, use_view), &key);
  if (e == 0) return key;
  *err = CodeText(e, p, cls, u"Key");
  return nullptr;
}

// Asks twice: without a buffer for type and size, then for the data. A missing value and an empty
// text both give an empty result with no error text, so callers can't tell them apart.
std::u16string ReadSz(HKEY key, const std::u16string& name, std::u16string_view cls, std::u16string* err) {
  if (key == nullptr) {
    *err = FormatW(u"Err:hKey is null,%s,%s", name, Op(cls, u"GetSz"));
    return {};
  }
  DWORD type = 0, size = 0;
  LSTATUS e = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (e == kErrorFileNotFound) return {};
  if (e != 0) {
    *err = CodeText(e, name, cls, u"GetSz");
    return {};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) {
    *err = FormatW(u"Err:type not match(%d),%s,%s", type, name, Op(cls, u"GetSz"));
    return {};
  }
  // The size counts bytes, and the extra zeroed unit ends a text stored without its terminator:
  // "abc" in 6 bytes gets 6 / 2 + 1 = 4 units, the last still zero. An odd size of 5 gets 3 units,
  // which is room enough.
  std::vector<char16_t> buf(size / 2 + 1, u'\0');
  e = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &size);
  if (e != 0) {
    *err = CodeText(e, name, cls, u"GetSz");
    return {};
  }
  // Building from the pointer stops at the first NUL, which drops the terminator and cuts a
  // REG_MULTI_SZ after its first string.
  return std::u16string(buf.data());
}

// GetDword and GetULongLong: a value of exactly `width` bytes is the number, a longer one is
// read as text.
uint64_t ReadNumber(HKEY key, const std::u16string& name, uint64_t default_value, DWORD width, std::u16string_view cls,
                    std::u16string_view op, std::u16string* err) {
  if (key == nullptr) {
    *err = FormatW(u"Err:hKey is null,%s,%s", name, Op(cls, op));
    return default_value;
  }
  uint8_t bytes[8] = {};
  // On input this is the room offered, so a value longer than `width` fails with ERROR_MORE_DATA
  // instead of being cut.
  DWORD size = width;
  const LSTATUS e = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, bytes, &size);
  if (e == kErrorFileNotFound) return default_value;
  if (e == ERROR_MORE_DATA) {
    // ReadSz checks the type, so a 6-byte REG_BINARY read as a DWORD ends in a type error that
    // names GetSz, not `op`.
    const std::u16string text = ReadSz(key, name, cls, err);
    if (text.empty()) return default_value;
    // A 32-bit number, widened with its sign for the 64-bit read.
    return static_cast<uint64_t>(static_cast<int64_t>(WToI(text)));
  }
  if (e != 0) {
    *err = CodeText(e, name, cls, op);
    return default_value;
  }
  // Shorter values are read without an error, and `size` then holds their real length. An empty
  // REG_SZ is just its 2-byte terminator, so a DWORD read reports 2 != 4.
  if (size != width) {
    *err = FormatW(u"Err:%d != %d,%s,%s", size, width, name, Op(cls, op));
    return default_value;
  }
  uint64_t v = 0;
  // The lowest byte comes first whatever the machine's order: 01 02 03 04 gives 0x04030201.
  for (DWORD i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return v;
}

// The result points into *buffer, which the caller owns. *length is set only on success, so test
// the pointer before using it.
const uint8_t* ReadBinary(HKEY key, const std::u16string& name, uint32_t* length, std::unique_ptr<uint8_t[]>* buffer,
                          std::u16string_view cls, std::u16string* err) {
  // Released before any check, so a pointer from an earlier call dies even when this call fails.
  buffer->reset();
  if (key == nullptr) {
    *err = FormatW(u"Err:hRegKey is null,%s,%s", name, Op(cls, u"GetBinary"));
    return nullptr;
  }
  DWORD type = 0, size = 0;
  LSTATUS e = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (e == kErrorFileNotFound) return nullptr;
  if (e != 0) {
    *err = CodeText(e, name, cls, u"GetBinary");
    return nullptr;
  }
  if (type != REG_BINARY) {
    *err = FormatW(u"Err:type not match(%d),%s,%s", type, name, Op(cls, u"GetBinary"));
    return nullptr;
  }
  // An array of size 0 still has a non-null address, so an empty REG_BINARY differs from a missing
  // value, which gives null.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[size]());
  e = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, buf.get(), &size);
  if (e != 0) {
    *err = CodeText(e, name, cls, u"GetBinary");
    return nullptr;
  }
  if (length != nullptr) *length = size;
  *buffer = std::move(buf);
  return buffer->get();
}

LSTATUS WriteData(HKEY key, const std::u16string& name, const void* data, uint32_t size, uint32_t type,
                  std::u16string_view cls, std::u16string* err) {
  const LSTATUS e = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  if (e != 0) *err = CodeText(e, name, cls, u"SetRegData");
  return e;
}

// Callers write from the returned copy, so it must live until the write is done. The size is in
// bytes with the terminator: "ab" gives 2 * 2 + 2 = 6, while null or empty gives 0.
std::u16string SzBytes(const char16_t* text, uint32_t* size) {
  const std::u16string s = text ? std::u16string(text) : std::u16string();
  *size = s.empty() ? 0 : static_cast<uint32_t>(s.size() * 2 + 2);
  return s;
}

// A missing sub-key returns its code but writes no text, which lets CRegistryEx2 count it as
// success and CRegistryEx return the code instead of throwing.
LSTATUS DeleteSubKey(HKEY key, const char16_t* sub_key, bool recurse, std::u16string_view cls, std::u16string* err) {
  const std::u16string_view op = recurse ? u"DelSubHKeyRecurse" : u"DelSubHKey";
  if (key == nullptr) {
    *err = FormatW(u"Err:hKey ==NULL,%s", Op(cls, op));
    return kErrorInvalidHandle;
  }
  const LSTATUS e = recurse ? SHDeleteKeyW(key, sub_key) : SHDeleteEmptyKeyW(key, sub_key);
  if (e != 0 && e != kErrorFileNotFound) {
    *err = CodeText(e, sub_key ? std::u16string_view(sub_key) : u"", cls, op);
  }
  return e;
}

// Reports by its result alone, with no error text. An empty name is refused, so the key's unnamed
// default value can't be deleted this way.
bool DeleteValue(HKEY key, const std::u16string& name) {
  if (key == nullptr || name.empty()) return false;
  const LSTATUS e = RegDeleteValueW(key, name.c_str());
  return e == 0 || e == kErrorFileNotFound;
}

constexpr std::u16string_view kEx2 = u"CRegistryEx2";
constexpr std::u16string_view kEx = u"CRegistryEx";

// CRegistryEx raises where CRegistryEx2 keeps a text.
void ThrowIf(const std::u16string& err) {
  // An empty text is the only sign of success, so helpers must leave it empty for outcomes that
  // are no errors, such as a missing value.
  if (!err.empty()) throw std::runtime_error(WideToOem(err));
}

}  // namespace

REGSAM RegistryViewAccess(std::u16string_view path, REGSAM access, bool use_view, const SysInfoSource& system) {
  if (!use_view || !CSysInfo::IsNativeSystem64Bit(system)) return access;
  // Lowering makes the search ignore case; it matches anywhere in the path, not just a whole
  // component.
  const std::u16string lowered = platform::AsciiLowered(path);
  return access | (lowered.find(u"wow6432node") != std::u16string::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

// ---- CRegistryEx2

CRegistryEx2::CRegistryEx2(HKEY root, const std::u16string& key_path, const std::u16string& value_name, bool use_view)
    : root_(root), value_name_(value_name), use_view_(use_view) {
  if (!key_path.empty()) Key(key_path.c_str());
}

CRegistryEx2::~CRegistryEx2() { Close(); }

// The old key is closed before the new one is tried, so a failed open leaves key_ null, not the
// earlier key.
void CRegistryEx2::Key(const char16_t* path) {
  error_.clear();
  Close();
  key_ = OpenKey(root_, path, use_view_, kEx2, &error_);
}

// The cast keeps the low 32 bits: the text "-1" is widened with its sign and comes back as
// 0xFFFFFFFF.
uint32_t CRegistryEx2::GetDword(uint32_t default_value) {
  error_.clear();
  return static_cast<uint32_t>(ReadNumber(key_, value_name_, default_value, 4, kEx2, u"GetDword", &error_));
}

// Text is parsed only above 8 bytes. "123" with its terminator takes exactly 8 and is read as the
// raw number 0x0000003300320031.
uint64_t CRegistryEx2::GetULongLong(uint64_t default_value) {
  error_.clear();
  return ReadNumber(key_, value_name_, default_value, 8, kEx2, u"GetULongLong", &error_);
}

const uint8_t* CRegistryEx2::GetBinary(uint32_t* length) {
  error_.clear();
  return ReadBinary(key_, value_name_, length, &binary_, kEx2, &error_);
}

std::u16string CRegistryEx2::GetSz() {
  error_.clear();
  return ReadSz(key_, value_name_, kEx2, &error_);
}

void CRegistryEx2::SetRegData(const void* data, uint32_t size, uint32_t type) {
  error_.clear();
  WriteData(key_, value_name_, data, size, type, kEx2, &error_);
}

void CRegistryEx2::SetDword(uint32_t value) { SetRegData(&value, 4, REG_DWORD); }
void CRegistryEx2::SetULongLong(uint64_t value) { SetRegData(&value, 8, REG_QWORD); }
void CRegistryEx2::SetBinary(const void* data, uint32_t size) { SetRegData(data, size, REG_BINARY); }
void CRegistryEx2::SetSz(const char16_t* text, uint32_t type) {
  uint32_t size;
  const std::u16string s = SzBytes(text, &size);
  SetRegData(s.c_str(), size, type);
}

bool CRegistryEx2::DelValue() { return DeleteValue(key_, value_name_); }

bool CRegistryEx2::DeleteSubKey(HKEY key, const char16_t* sub_key, bool recurse) {
  error_.clear();
  // The qualifier is needed: inside the class the plain name finds the member, which hides the
  // free function.
  const LSTATUS e = sarnovel::DeleteSubKey(key, sub_key, recurse, kEx2, &error_);
  return error_.empty() && (e == 0 || e == kErrorFileNotFound);
}

bool CRegistryEx2::DelSubHKey(HKEY key, const char16_t* sub_key) { return DeleteSubKey(key, sub_key, false); }
bool CRegistryEx2::DelSubHKey(const char16_t* sub_key) { return DeleteSubKey(key_, sub_key, false); }
bool CRegistryEx2::DelSubHKeyRecurse(HKEY key, const char16_t* sub_key) { return DeleteSubKey(key, sub_key, true); }
bool CRegistryEx2::DelSubHKeyRecurse(const char16_t* sub_key) { return DeleteSubKey(key_, sub_key, true); }

void CRegistryEx2::SetRoot(HKEY root) {
  Close();
  root_ = root;
}

// Takes ownership: the key is closed by Close or the destructor unless Detach hands it back first.
void CRegistryEx2::Attach(HKEY key) {
  Close();
  key_ = key;
}

HKEY CRegistryEx2::Detach() { return std::exchange(key_, nullptr); }

void CRegistryEx2::Close() {
  // Nulling key_ as it is closed makes a second Close, or the destructor after one, do nothing.
  if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
}

void CRegistryEx2::SetValueName(const char16_t* name) { value_name_ = name ? name : u""; }
void CRegistryEx2::FreeBinary() { binary_.reset(); }

// ---- CRegistryEx

CRegistryEx::CRegistryEx(const std::u16string& key_path, const std::u16string& value_name) : value_name_(value_name) {
  // If Key throws here the destructor doesn't run, but no handle is lost, since a failed open
  // leaves key_ null.
  if (!key_path.empty()) Key(key_path.c_str());
}

CRegistryEx::~CRegistryEx() { Close(); }

void CRegistryEx::Key(const char16_t* path) {
  Close();
  std::u16string err;
  key_ = OpenKey(root_, path, use_view_, kEx, &err);
  ThrowIf(err);
}

uint32_t CRegistryEx::GetDword(uint32_t default_value) {
  std::u16string err;
  const auto v = static_cast<uint32_t>(ReadNumber(key_, value_name_, default_value, 4, kEx, u"GetDword", &err));
  ThrowIf(err);
  return v;
}

const uint8_t* CRegistryEx::GetBinary(uint32_t* length) {
  std::u16string err;
  const uint8_t* p = ReadBinary(key_, value_name_, length, &binary_, kEx, &err);
  ThrowIf(err);
  return p;
}

std::u16string CRegistryEx::GetSz() {
  std::u16string err;
  std::u16string s = ReadSz(key_, value_name_, kEx, &err);
  ThrowIf(err);
  return s;
}

uint32_t CRegistryEx::SetRegData(const void* data, uint32_t size, uint32_t type) {
  std::u16string err;
  WriteData(key_, value_name_, data, size, type, kEx, &err);
  ThrowIf(err);
  return 0;
}

uint32_t CRegistryEx::SetDword(uint32_t value) { return SetRegData(&value, 4, REG_DWORD); }
uint32_t CRegistryEx::SetBinary(const void* data, uint32_t size) { return SetRegData(data, size, REG_BINARY); }
uint32_t CRegistryEx::SetSz(const char16_t* text, uint32_t type) {
  uint32_t size;
  const std::u16string s = SzBytes(text, &size);
  return SetRegData(s.c_str(), size, type);
}

bool CRegistryEx::DelValue() { return DeleteValue(key_, value_name_); }

uint32_t CRegistryEx::DelSubHKey(HKEY key, const char16_t* sub_key) {
  std::u16string err;
  const LSTATUS e = DeleteSubKey(key, sub_key, false, kEx, &err);
  ThrowIf(err);
  // Other failures have thrown above, so only success and the not-found code get here.
  return static_cast<uint32_t>(e);
}
uint32_t CRegistryEx::DelSubHKey(const char16_t* sub_key) { return DelSubHKey(key_, sub_key); }
uint32_t CRegistryEx::DelSubHKeyRecurse(HKEY key, const char16_t* sub_key) {
  std::u16string err;
  const LSTATUS e = DeleteSubKey(key, sub_key, true, kEx, &err);
  ThrowIf(err);
  return static_cast<uint32_t>(e);
}
uint32_t CRegistryEx::DelSubHKeyRecurse(const char16_t* sub_key) { return DelSubHKeyRecurse(key_, sub_key); }

void CRegistryEx::SetRoot(HKEY root) {
  Close();
  root_ = root;
}
void CRegistryEx::Attach(HKEY key) {
  Close();
  key_ = key;
}
HKEY CRegistryEx::Detach() { return std::exchange(key_, nullptr); }
void CRegistryEx::Close() {
  if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
}
void CRegistryEx::SetValueName(const char16_t* name) { value_name_ = name ? name : u""; }
void CRegistryEx::FreeBinary() { binary_.reset(); }

}  // namespace sarnovel
