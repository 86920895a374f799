/*
 * Checks both registry wrappers against the keys that the fixture sets up. Put and Bytes use the
 * raw registry calls, so stored bytes and types are set and inspected without the code under test.
 * Most cases are tables whose rows give the stored data, the expected result and the exact error
 * text; CRegistryEx2 is asked for that text, while CRegistryEx must throw it. The last test is
 * about the registry store itself and the temporary files in its folder.
 */
#include "app/foundation/system/registry_ex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/foundation/system/sys_info.h"
#include "platform/sys/registry_test_util.h"

namespace sarnovel {
namespace {

using namespace platform;

constexpr char16_t kKey[] = u"Software\\Orvantis\\Test";

class RegistryExTest : public ::testing::Test {
 protected:
  // The wrappers never create a key, so a raw call does it. On failure ASSERT_EQ leaves SetUp
  // before key_ is set.
  void SetUp() override {
    HKEY k = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    key_ = k;
  }
  void TearDown() override { RegCloseKey(key_); }
  void Put(const char16_t* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(0, RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())));
  }
  // Returns the bytes exactly as stored, so tests see terminators and byte order. A failed query
  // gives "<missing>", which stays distinct from the empty string of a zero-length value.
  std::string Bytes(const char16_t* name, DWORD* type) {
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, type, nullptr, &size) != 0) return "<missing>";
    std::string b(size, '\0');
    RegQueryValueExW(key_, name, nullptr, type, reinterpret_cast<BYTE*>(b.data()), &size);
    return b;
  }

  // Built before SetUp and destroyed after TearDown, so the roots outlast the open key.
  RegistryFixtureRoots roots_;
  HKEY key_ = nullptr;
};

struct ReadRow {
  const char* name;
  DWORD type;
  std::string bytes;  // "<missing>": no value
  uint64_t expect;
  std::u16string error;
};

// The size picks the path in ReadNumber. "42" with its terminator is 6 bytes, more than 4, and is
// parsed; "7" is 37 00 00 00, hence 55; the empty text is 2 bytes and fails. The default 9 is no
// row's stored number, so it marks the rows that fell back, whereas "abc" is parsed and gives 0.
TEST_F(RegistryExTest, GetDwordFollowsSizesNotTypes) {
  const ReadRow rows[] = {
      {"text longer than 4 bytes", REG_SZ, Utf16Bytes(u"42"), 42, u""},
      {"one digit fits 4 bytes", REG_SZ, Utf16Bytes(u"7"), 55, u""},
      {"4-byte binary", REG_BINARY, "\x01\x02\x03\x04", 0x04030201, u""},
      {"dword", REG_DWORD, std::string("\x2A\0\0\0", 4), 42, u""},
      {"text without digits", REG_SZ, Utf16Bytes(u"abc"), 0, u""},
      {"empty text", REG_SZ, Utf16Bytes(u""), 9, u"Err:2 != 4,V,CRegistryEx2::GetDword"},
      {"long binary falls back to a failing text read", REG_BINARY, "123456", 9,
       u"Err:type not match(3),V,CRegistryEx2::GetSz"},
      {"missing", REG_NONE, "<missing>", 9, u""},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one value, so the previous one must go or the "<missing>" row would still find
    // it. Writing u"v" and reading u"V" also shows that names ignore case.
    RegDeleteValueW(key_, u"v");
    if (row.bytes != "<missing>") Put(u"v", row.type, row.bytes);
    CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"V", true);
    EXPECT_EQ(row.expect, reg.GetDword(9));
    EXPECT_EQ(row.error, reg.GetErrorText());
  }
}

// The text "-1234" takes 5 * 2 + 2 = 12 bytes, over 8, so it is parsed and widened; the 4-byte
// DWORD is too short and gives the default 7.
TEST_F(RegistryExTest, GetULongLong) {
  const ReadRow rows[] = {
      {"qword", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8), 0x8000000000000001ull, u""},
      {"dword is too short", REG_DWORD, std::string(4, '\x05'), 7, u"Err:4 != 8,v,CRegistryEx2::GetULongLong"},
      {"long negative text widens with its sign", REG_SZ, Utf16Bytes(u"-1234"), static_cast<uint64_t>(int64_t{-1234}),
       u""},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.name);
    Put(u"v", row.type, row.bytes);
    CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"v", true);
    EXPECT_EQ(row.expect, reg.GetULongLong(7));
    EXPECT_EQ(row.error, reg.GetErrorText());
  }
}

// Both readers run on the same value: GetBinary takes REG_BINARY alone and GetSz the three text
// types, so a DWORD fails both. The explicit length 8 keeps the NULs of the multi-string literal,
// which would otherwise end at "one".
TEST_F(RegistryExTest, GetSzAndGetBinary) {
  struct Row {
    const char* name;
    DWORD type;
    std::string bytes;
    std::u16string sz;
    std::u16string sz_error;
    bool binary;
    std::u16string binary_error;
  } rows[] = {
      {"multi string gives its first", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"one\0two\0", 8)), u"one", u"", false,
       u"Err:type not match(7),v,CRegistryEx2::GetBinary"},
      {"expand string stays unexpanded", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%\\x"), u"%HOME%\\x", u"", false,
       u"Err:type not match(2),v,CRegistryEx2::GetBinary"},
      {"text without terminator", REG_SZ, Utf16Bytes(u"abc", false), u"abc", u"", false,
       u"Err:type not match(1),v,CRegistryEx2::GetBinary"},
      {"binary", REG_BINARY, std::string("\0\x01\x02", 3), u"", u"Err:type not match(3),v,CRegistryEx2::GetSz", true,
       u""},
      {"dword", REG_DWORD, std::string(4, '\0'), u"", u"Err:type not match(4),v,CRegistryEx2::GetSz", false,
       u"Err:type not match(4),v,CRegistryEx2::GetBinary"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put(u"v", row.type, row.bytes);
    CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"v", true);
    EXPECT_EQ(row.sz, reg.GetSz());
    EXPECT_EQ(row.sz_error, reg.GetErrorText());
    uint32_t length = 99;
    const uint8_t* data = reg.GetBinary(&length);
    EXPECT_EQ(row.binary, data != nullptr);
    EXPECT_EQ(row.binary_error, reg.GetErrorText());
    if (data != nullptr) {
      EXPECT_EQ(row.bytes, std::string(reinterpret_cast<const char*>(data), length));
    }
  }
  // A missing value gives null or an empty text without an error, and a null length pointer is
  // accepted.
  CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"missing", true);
  EXPECT_EQ(nullptr, reg.GetBinary(nullptr));
  EXPECT_EQ(u"", reg.GetErrorText());
  EXPECT_EQ(u"", reg.GetSz());
  EXPECT_EQ(u"", reg.GetErrorText());
}

TEST_F(RegistryExTest, WritesAndValueDeletes) {
  CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"Foo", true);
  DWORD type = 0;
  // An empty text must store zero bytes, not a lone terminator. The changing case of Foo, FOO and
  // foo below reaches the same value.
  reg.SetSz(u"", REG_SZ);
  EXPECT_EQ("", Bytes(u"FOO", &type));
  EXPECT_EQ(REG_SZ, type);
  reg.SetSz(u"ab", REG_EXPAND_SZ);
  EXPECT_EQ(Utf16Bytes(u"ab"), Bytes(u"foo", &type));
  EXPECT_EQ(REG_EXPAND_SZ, type);
  reg.SetDword(0x01020304);
  EXPECT_EQ("\x04\x03\x02\x01", Bytes(u"Foo", &type));
  reg.SetULongLong(1);
  EXPECT_EQ(std::string("\x01\0\0\0\0\0\0\0", 8), Bytes(u"Foo", &type));
  EXPECT_EQ(REG_QWORD, type);
  EXPECT_EQ(u"", reg.GetErrorText());
  EXPECT_TRUE(reg.DelValue());
  EXPECT_TRUE(reg.DelValue());  // already gone
  reg.SetValueName(u"");
  EXPECT_FALSE(reg.DelValue());
  reg.Close();
  // The name is set again so that only the closed key can cause the false.
  reg.SetValueName(u"Foo");
  EXPECT_FALSE(reg.DelValue());
}

TEST_F(RegistryExTest, SubKeyDeletes) {
  HKEY k = nullptr;
  RegCreateKeyExW(key_, u"Parent\\Child", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
  RegCloseKey(k);
  RegCreateKeyExW(key_, u"Empty", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr);
  RegCloseKey(k);
  CRegistryEx2 reg(HKEY_CURRENT_USER, kKey, u"", true);
  // Row order matters: "Empty" is deleted by one row and missing in the next, and Parent must
  // survive the refused plain delete for the recursive one to remove it.
  struct Row {
    const char* name;
    bool recurse;
    const char16_t* sub_key;
    bool ok;
    std::u16string error;
  } rows[] = {
      {"non-empty", false, u"Parent", false, u"Err:1020,Parent,CRegistryEx2::DelSubHKey"},
      {"empty", false, u"Empty", true, u""},
      {"missing", false, u"Empty", true, u""},
      {"recursive", true, u"Parent", true, u""},
      {"recursive missing", true, u"Parent", true, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.ok, row.recurse ? reg.DelSubHKeyRecurse(row.sub_key) : reg.DelSubHKey(row.sub_key));
    EXPECT_EQ(row.error, reg.GetErrorText());
  }
  EXPECT_FALSE(reg.DelSubHKey(nullptr, u"x"));
  EXPECT_EQ(u"Err:hKey ==NULL,CRegistryEx2::DelSubHKey", reg.GetErrorText());
  EXPECT_FALSE(reg.DelSubHKeyRecurse(nullptr, u"x"));
  EXPECT_EQ(u"Err:hKey ==NULL,CRegistryEx2::DelSubHKeyRecurse", reg.GetErrorText());
}

TEST_F(RegistryExTest, MissingKeyAndReadOnlyMachineKey) {
  // The constructor doesn't throw for a missing key; it leaves a null key and a text, which each
  // later read replaces with its own.
  CRegistryEx2 missing(HKEY_CURRENT_USER, u"No\\Such", u"v", true);
  EXPECT_EQ(nullptr, missing.GetKey());
  EXPECT_EQ(u"Err:2,No\\Such,CRegistryEx2::Key", missing.GetErrorText());
  EXPECT_EQ(3u, missing.GetDword(3));
  EXPECT_EQ(u"Err:hKey is null,v,CRegistryEx2::GetDword", missing.GetErrorText());
  EXPECT_EQ(nullptr, missing.GetBinary(nullptr));
  EXPECT_EQ(u"Err:hRegKey is null,v,CRegistryEx2::GetBinary", missing.GetErrorText());
  EXPECT_EQ(u"", missing.GetSz());
  EXPECT_EQ(u"Err:hKey is null,v,CRegistryEx2::GetSz", missing.GetErrorText());

  RegistryKey root;
  AddKeyPath(root, u"SOFTWARE\\Vendor").SetValue(u"Name", REG_SZ, Utf16Bytes(u"machine"));
  roots_.WriteMachineHive(root);
  // The machine key opens and can be read, but the write is refused with error 5, and the read
  // after it must still give the old value.
  CRegistryEx2 machine(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor", u"name", true);
  ASSERT_NE(nullptr, machine.GetKey());
  EXPECT_EQ(u"machine", machine.GetSz());
  machine.SetDword(1);
  EXPECT_EQ(u"Err:5,name,CRegistryEx2::SetRegData", machine.GetErrorText());
  EXPECT_EQ(u"machine", machine.GetSz());
  // The setter only stores the flag, which takes effect when Key opens again, here with the path
  // in another case.
  machine.SetUseView(false);
  machine.Key(u"software\\vendor");
  EXPECT_EQ(u"machine", machine.GetSz());
}

// The row supplies the machine name, so the result doesn't depend on the host. A view flag needs
// both use_view and x86_64 here; the i686 and aarch64 rows keep plain KEY_READ even with views on.
TEST_F(RegistryExTest, ViewChoice) {
  struct Row {
    const char* machine;
    const char16_t* path;
    bool use_view;
    REGSAM expect;
  } rows[] = {
      {"x86_64", u"SOFTWARE\\WOW6432Node\\Vendor", true, KEY_READ | KEY_WOW64_32KEY},
      {"x86_64", u"software\\wow6432NODE", true, KEY_READ | KEY_WOW64_32KEY},
      {"x86_64", u"SOFTWARE\\Vendor", true, KEY_READ | KEY_WOW64_64KEY},
      {"x86_64", u"SOFTWARE\\WOW6432Node", false, KEY_READ},
      {"i686", u"SOFTWARE\\WOW6432Node", true, KEY_READ},
      {"aarch64", u"SOFTWARE\\Vendor", true, KEY_READ},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.machine);
    const std::string machine = row.machine;
    const SysInfoSource system([machine] { return machine; });
    EXPECT_EQ(row.expect, RegistryViewAccess(row.path, KEY_READ, row.use_view, system));
  }
}

// Other exception types pass through. The text for no exception equals no row's expected text, so
// a call that doesn't throw fails the comparison.
std::string RuntimeErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST_F(RegistryExTest, CRegistryExThrowsTheSameTexts) {
  Put(u"short", REG_SZ, Utf16Bytes(u""));
  Put(u"bin6", REG_BINARY, "123456");
  Put(u"\u4e2d", REG_DWORD, std::string(4, '\0'));
  Put(u"num", REG_SZ, Utf16Bytes(u"42"));
  RegistryKey root;
  AddKeyPath(root, u"SOFTWARE\\Vendor");
  roots_.WriteMachineHive(root);
  struct Row {
    const char* name;
    std::function<void()> call;
    std::string text;
  } rows[] = {
      {"missing key", [] { CRegistryEx reg(u"SOFTWARE\\Missing", u"v"); }, "Err:2,SOFTWARE\\Missing,CRegistryEx::Key"},
      {"wrong size",
       [] {
         // The empty path keeps the constructor from opening anything under the machine root.
         // SetRoot must come before Key, which opens under the root set at that moment.
         CRegistryEx reg(u"", u"short");
         reg.SetRoot(HKEY_CURRENT_USER);
         reg.Key(kKey);
         reg.GetDword(0);
       },
       "Err:2 != 4,short,CRegistryEx::GetDword"},
      {"fallback text read fails",
       [] {
         CRegistryEx reg(u"", u"bin6");
         reg.SetRoot(HKEY_CURRENT_USER);
         reg.Key(kKey);
         reg.GetDword(0);
       },
       "Err:type not match(3),bin6,CRegistryEx::GetSz"},
      {"OEM value name",
       [] {
         // In the OEM code page U+4E2D becomes the two bytes D6 D0, which the expected text spells
         // out.
         CRegistryEx reg(u"", u"\u4e2d");
         reg.SetRoot(HKEY_CURRENT_USER);
         reg.Key(kKey);
         reg.GetSz();
       },
       "Err:type not match(4),\xD6\xD0,CRegistryEx::GetSz"},
      {"read-only machine key",
       [] {
         CRegistryEx reg(u"SOFTWARE\\Vendor", u"v");
         reg.SetDword(1);
       },
       "Err:5,v,CRegistryEx::SetRegData"},
      {"null key delete", [] { CRegistryEx::DelSubHKeyRecurse(nullptr, u"x"); },
       "Err:hKey ==NULL,CRegistryEx::DelSubHKeyRecurse"},
      {"no open key",
       [] {
         CRegistryEx reg(u"", u"v");
         reg.GetBinary(nullptr);
       },
       "Err:hRegKey is null,v,CRegistryEx::GetBinary"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, RuntimeErrorText(row.call));
  }
  // Outcomes that are no errors must not throw: the default or null for a missing value, and code
  // 2 for a missing sub-key.
  CRegistryEx reg(u"", u"num");
  reg.SetRoot(HKEY_CURRENT_USER);
  reg.Key(kKey);
  EXPECT_EQ(42u, reg.GetDword(0));
  reg.SetValueName(u"missing");
  EXPECT_EQ(5u, reg.GetDword(5));
  EXPECT_EQ(nullptr, reg.GetBinary(nullptr));
  EXPECT_EQ(0u, reg.SetDword(3));
  EXPECT_EQ(2u, reg.DelSubHKey(u"Missing"));
  EXPECT_EQ(2u, CRegistryEx::DelSubHKeyRecurse(reg.GetKey(), u"Missing"));
}

// A write killed half-way leaves its temporary file; the next write sweeps those older than a
// day, and leaves younger ones (a write that may still be running) and other files alone.
TEST_F(RegistryExTest, AWriteRemovesTemporariesOlderThanADay) {
  Put(u"first", REG_SZ, Utf16Bytes(u"1"));
  const std::string folder = UserRegistryFolder();
  const std::string old_temp = folder + "/.hive.dat.tmp-Ab12Cd";
  const std::string young_temp = folder + "/.hive.dat.tmp-Ef34Gh";
  // Has the ".tmp-" part but not the ".hive.dat" prefix, so it must stay because of its name,
  // however old.
  const std::string old_other = folder + "/notes.tmp-Ij56Kl";
  for (const std::string& path : {old_temp, young_temp, old_other}) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("half a hive", f);
    std::fclose(f);
  }
  // 2 * 86400 seconds is two days, past the one-day limit. The pair holds access and modification
  // time; young_temp isn't changed and keeps the time it was written.
  const timespec two_days_ago[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_temp.c_str(), two_days_ago, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, old_other.c_str(), two_days_ago, 0), 0);
  // This write triggers the sweep, so the ages must be set before it.
  Put(u"second", REG_SZ, Utf16Bytes(u"2"));
  struct stat st;
  EXPECT_NE(::stat(old_temp.c_str(), &st), 0);
  EXPECT_EQ(::stat(young_temp.c_str(), &st), 0);
  EXPECT_EQ(::stat(old_other.c_str(), &st), 0);
  DWORD type = 0;
  EXPECT_EQ(Bytes(u"first", &type), Utf16Bytes(u"1"));
}

}  // namespace
}  // namespace sarnovel
