/*
 * Drives the registry calls end to end on hive files in temporary folders. Tests write through one
 * handle and read back through the same or another one, and some also look at the hive file or its
 * folder directly. The user hive is created by the calls themselves, while the machine hive exists
 * only once a test has written it. Bare numbers in the expectations are Win32 error codes: 2 not
 * found, 5 access denied, 6 invalid handle, 87 invalid parameter.
 */
#include "platform/sys/registry.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "platform/sys/registry_test_util.h"

namespace sarnovel::platform {
namespace {

// gtest builds a new fixture object for each test, so every test starts with its own folders and
// sees no keys from another.
class RegistryTest : public ::testing::Test {
 protected:
  // Creates (or opens) a key of the user hive for reading and writing.
  HKEY Create(const char16_t* path) {
    HKEY k = nullptr;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failure is recorded
    // and the test runs on, so callers that depend on the handle check it themselves.
    EXPECT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr));
    return k;
  }
  static LSTATUS Set(HKEY k, const char16_t* name, DWORD type, const std::string& bytes) {
    return RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // The value's type and bytes, or the error.
  static LSTATUS Get(HKEY k, const char16_t* name, DWORD* type, std::string* bytes) {
    // The first call passes no buffer and only learns the size; the second fetches the bytes into
    // a string of that size.
    DWORD size = 0;
    if (LSTATUS e = RegQueryValueExW(k, name, nullptr, type, nullptr, &size)) return e;
    bytes->assign(size, '\0');
    return RegQueryValueExW(k, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
  }

  // The folder overrides last as long as this member, so it must outlive every registry call of a
  // test.
  RegistryFixtureRoots roots_;
};

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAndNamesFoldCase) {
  HKEY k = Create(u"Software\\Orvantis\\Brevalo");
  ASSERT_NE(k, nullptr);
  // The length is given so that the zero byte and the "b" behind it are part of the value.
  const std::string nul_inside("a\0b", 3);
  struct Row {
    const char16_t* set_name;
    const char16_t* read_name;
    DWORD type;
    std::string bytes;
  } rows[] = {
      {u"Foo", u"FOO", REG_DWORD, std::string("\x2A\0\0\0", 4)},
      {u"Text", u"text", REG_SZ, Utf16Bytes(u"7")},
      {u"Binary", u"BINARY", REG_BINARY, nul_inside},
      {u"Empty", u"empty", REG_SZ, ""},
      {u"", nullptr, REG_SZ, Utf16Bytes(u"default")},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", REG_QWORD, std::string(8, '\x01')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << row.type);
    // An empty set_name and a null read_name both mean the key's default value, which the fifth
    // row relies on.
    ASSERT_EQ(0, Set(k, row.set_name, row.type, row.bytes));
    // No row uses type 99, so a call that left the type unwritten would fail the comparison.
    DWORD type = 99;
    std::string bytes;
    ASSERT_EQ(0, Get(k, row.read_name, &type, &bytes));
    EXPECT_EQ(row.type, type);
    EXPECT_EQ(row.bytes, bytes);
  }
  // Replacing under another spelling keeps one value with the first spelling.
  ASSERT_EQ(0, Set(k, u"FOO", REG_SZ, Utf16Bytes(u"x")));
  DWORD values = 0;
  ASSERT_EQ(0, RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr));
  // Still six values: "FOO" replaced "Foo" and did not add a seventh.
  EXPECT_EQ(std::size(rows), values);
  char16_t name[8];
  DWORD name_size = 8;
  // Index 0 is the value set first, and name_size goes in as the capacity 8 and comes back as the
  // length 3, without the terminator.
  ASSERT_EQ(0, RegEnumValueW(k, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"Foo"), std::u16string(name, name_size));

  // Key paths fold too, and another handle sees what the first wrote.
  HKEY other = nullptr;
  // Opened while k is still open, so the second handle has to find the values without the first
  // one being closed.
  ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\orvantis\\BREVALO", 0, KEY_READ, &other));
  std::string bytes;
  DWORD type;
  EXPECT_EQ(0, Get(other, u"foo", &type, &bytes));
  EXPECT_EQ(REG_SZ, type);
  RegCloseKey(other);
  RegCloseKey(k);
}

TEST_F(RegistryTest, QueryBufferRules) {
  HKEY k = Create(u"Q");
  ASSERT_EQ(0, Set(k, u"v", REG_BINARY, "123456"));
  struct Row {
    const char* name;
    bool give_data;
    DWORD size_in;
    LSTATUS expect;
    DWORD size_out;
  } rows[] = {
      {"size only", false, 0, 0, 6},
      {"exact buffer", true, 6, 0, 6},
      {"larger buffer", true, 10, 0, 6},
      {"short buffer", true, 5, ERROR_MORE_DATA, 6},
  };
  // The size comes back as the full 6 bytes in every row. With 5 bytes offered the call fails, but
  // the caller learns how much to allocate for a second try.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BYTE buf[10] = {};
    DWORD size = row.size_in;
    EXPECT_EQ(row.expect, RegQueryValueExW(k, u"v", nullptr, nullptr, row.give_data ? buf : nullptr, &size));
    EXPECT_EQ(row.size_out, size);
  }
  // With all outputs null the query only asks whether the value exists.
  EXPECT_EQ(2, RegQueryValueExW(k, u"missing", nullptr, nullptr, nullptr, nullptr));
  BYTE b[4];
  // A buffer without a size is refused, since the call could not know how much fits into b.
  EXPECT_EQ(87, RegQueryValueExW(k, u"v", nullptr, nullptr, b, nullptr));
  EXPECT_EQ(0, RegDeleteValueW(k, u"V"));
  // The delete by "V" already removed "v", so the second one finds nothing.
  EXPECT_EQ(2, RegDeleteValueW(k, u"v"));
  RegCloseKey(k);
}

TEST_F(RegistryTest, NamesNeverBecomeFileNames) {
  // Only '\' separates keys, so this path makes five nested keys named "..", "..", "a/b", ".." and
  // "c/../../d".
  HKEY k = Create(u"..\\..\\a/b\\..\\c/../../d");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(0, Set(k, u"../x/y", REG_SZ, Utf16Bytes(u"..")));
  RegCloseKey(k);
  HKEY again = nullptr;
  ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, u"..\\..\\A/B\\..\\c/../../d", 0, KEY_READ, &again));
  DWORD type;
  std::string bytes;
  EXPECT_EQ(0, Get(again, u"../X/Y", &type, &bytes));
  RegCloseKey(again);
  // '/' is part of a name, so "a/b" is one key, not a path.
  HKEY a = nullptr;
  EXPECT_EQ(2, RegOpenKeyExW(HKEY_CURRENT_USER, u"..\\..\\a", 0, KEY_READ, &a));
  // Everything lives in the one hive file of the user's registry folder.
  std::set<std::string> names;
  DIR* d = ::opendir(UserRegistryFolder().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);
  // Compared as a set because readdir gives no fixed order. Equality also shows that no temporary
  // or lock file stays behind in this folder.
  EXPECT_EQ((std::set<std::string>{".", "..", "hive.dat"}), names);
  std::set<std::string> top;
  d = ::opendir(roots_.tree().root().c_str());
  while (dirent* e = ::readdir(d)) top.insert(e->d_name);
  ::closedir(d);
  // A name that had been used as a path would leave another entry beside "config". The fixture
  // also names "home" and "machine", but nothing in this test creates them.
  EXPECT_EQ((std::set<std::string>{".", "..", "config"}), top);
}

TEST_F(RegistryTest, MachineHiveIsReadOnlyAndAbsentWithoutAFile) {
  HKEY k = nullptr;
  // No machine hive has been written yet, so even its top key is not found.
  EXPECT_EQ(2, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &k));
  RegistryKey root;
  AddKeyPath(root, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")
      .SetValue(u"CurrentBuild", REG_SZ, Utf16Bytes(u"22000"));
  // Written after the failed open above, so the opens below also show that the absence of the file
  // was not remembered.
  roots_.WriteMachineHive(root);

  struct Row {
    const char* name;
    REGSAM sam;
    LSTATUS expect;
  } rows[] = {
      {"read", KEY_READ, 0},
      {"read and write", KEY_READ | KEY_WRITE, 5},
      {"read with a view", KEY_READ | KEY_WOW64_32KEY, 0},
      {"set value only", KEY_SET_VALUE, 5},
      {"all access", KEY_ALL_ACCESS, 5},
  };
  // Any right that includes writing turns the open down with 5, even next to KEY_READ; the 32-bit
  // view flag makes no difference to a read.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HKEY h = nullptr;
    EXPECT_EQ(row.expect,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows nt\\currentversion", 0, row.sam, &h));
    // A handle must come back exactly when the open succeeds.
    EXPECT_EQ(row.expect == 0, h != nullptr);
    if (h) RegCloseKey(h);
  }
  HKEY created = nullptr;
  // Asks for KEY_READ only, yet is refused, because the key does not exist and making it would
  // change the machine hive.
  EXPECT_EQ(5,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &created, nullptr));
  EXPECT_EQ(5, SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE"));
  HKEY h = nullptr;
  ASSERT_EQ(0, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &h));
  // The refused write must leave the stored "22000" as it was, which the read below confirms.
  EXPECT_EQ(5, Set(h, u"CurrentBuild", REG_SZ, Utf16Bytes(u"1")));
  std::string bytes;
  DWORD type;
  ASSERT_EQ(0, Get(h, u"CurrentBuild", &type, &bytes));
  EXPECT_EQ(Utf16Bytes(u"22000"), bytes);
  RegCloseKey(h);
}

TEST_F(RegistryTest, DeletesAndDeletedHandles) {
  // The handles are closed at once: keys stay in the hive without one, and the missing parents
  // "Top" and "Branch" are made on the way.
  RegCloseKey(Create(u"Top\\Leaf"));
  RegCloseKey(Create(u"Top\\Branch\\Deep"));
  HKEY top = Create(u"Top");
  // Kept open while the rows below delete its parent, to see what becomes of a handle whose key is
  // gone.
  HKEY deep = Create(u"Top\\Branch\\Deep");
  struct Row {
    const char* name;
    bool recurse;
    const char16_t* sub_key;
    LSTATUS expect;
  } rows[] = {
      {"empty key", false, u"Leaf", 0},
      {"missing key", false, u"Leaf", 2},
      {"key with sub-keys", false, u"Branch", ERROR_KEY_HAS_CHILDREN},
      {"recursive", true, u"branch", 0},
      {"recursive of a missing key", true, u"Branch", 2},
      {"missing parent", true, u"None\\Leaf", 2},
  };
  // The rows depend on their order. The first removes "Leaf", so the second finds it missing;
  // "Branch" is refused while it holds "Deep", then goes with the recursive delete, and the fifth
  // row finds it missing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.expect, row.recurse ? SHDeleteKeyW(top, row.sub_key) : SHDeleteEmptyKeyW(top, row.sub_key));
  }
  // Starts at 9 so that a count left unwritten cannot pass for zero.
  DWORD sub_keys = 9;
  ASSERT_EQ(0, RegQueryInfoKeyW(top, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr));
  EXPECT_EQ(0u, sub_keys);
  // The handle itself is still valid, so calls report the deleted key and not a bad handle. It can
  // be closed once, after which both a second close and a query give 6.
  EXPECT_EQ(ERROR_KEY_DELETED, Set(deep, u"v", REG_SZ, ""));
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, RegCloseKey(deep));
  EXPECT_EQ(6, RegCloseKey(deep));
  EXPECT_EQ(6, RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(top);
}

TEST_F(RegistryTest, EnumerationAndCreateDisposition) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, u"E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  // Created out of order, so that the enumeration below has to show the folded order. "Alpha"
  // would come first in raw order too, but "zeta" must move behind "beta".
  for (const char16_t* name : {u"zeta", u"Alpha", u"beta"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(k, name, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
    RegCloseKey(sub);
  }
  HKEY again = nullptr;
  // "e" finds the key made as "E", so the disposition must change from created to opened.
  ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, u"e", 0, nullptr, 0, KEY_READ, nullptr, &again, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  RegCloseKey(again);
  ASSERT_EQ(0, Set(k, u"second", REG_DWORD, std::string(4, '\0')));
  ASSERT_EQ(0, Set(k, u"first-longer", REG_BINARY, "0123456789"));

  DWORD sub_keys, max_key, values, max_name, max_data;
  ASSERT_EQ(0, RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &sub_keys, &max_key, nullptr, &values, &max_name,
                                &max_data, nullptr, nullptr));
  EXPECT_EQ(3u, sub_keys);
  // Name lengths are in characters without the terminator: 5 for "Alpha", and below 12 for
  // "first-longer". The data maximum of 10 is in bytes.
  EXPECT_EQ(5u, max_key);
  EXPECT_EQ(2u, values);
  EXPECT_EQ(12u, max_name);
  EXPECT_EQ(10u, max_data);

  std::vector<std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    // Set again on each turn, because the call overwrites it with the length of the name it
    // returned; kept from "beta" it would leave too little room for a longer name.
    DWORD size = 16;
    const LSTATUS e = RegEnumKeyExW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    // Any other error leaves the test here, so the loop cannot run on without end.
    ASSERT_EQ(0, e);
    keys.emplace_back(name, size);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}), keys);

  // Values come in the order they were first set; short buffers give ERROR_MORE_DATA.
  char16_t name[16];
  DWORD name_size = 6;  // "second" needs 7 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(k, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  name_size = 16;
  BYTE data[4];
  DWORD data_size = 4;
  DWORD type = 0;
  ASSERT_EQ(0, RegEnumValueW(k, 0, name, &name_size, nullptr, &type, data, &data_size));
  EXPECT_EQ(std::u16string(u"second"), std::u16string(name, name_size));
  EXPECT_EQ(REG_DWORD, type);
  name_size = 16;
  data_size = 4;
  // The 10 bytes of "first-longer" do not fit into 4, and data_size must then report the 10 that
  // are needed.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(k, 1, name, &name_size, nullptr, nullptr, data, &data_size));
  EXPECT_EQ(10u, data_size);
  name_size = 16;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(k, 2, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(k);
}

TEST_F(RegistryTest, DamagedHiveReadsAsMissingAndNextWriteReplacesIt) {
  HKEY k = Create(u"D");
  ASSERT_EQ(0, Set(k, u"kept", REG_SZ, Utf16Bytes(u"value")));
  RegCloseKey(k);
  const std::string good = TempTree::Read(roots_.UserHiveFile());
  // The edits below touch offset 12 and cut the file to 10 bytes or by 7, so the file must be long
  // enough for them all to land inside it.
  ASSERT_GT(good.size(), 40u);
  std::string flipped = good;
  // Exclusive-or with a non-zero mask changes the byte whatever it held, which a plain assignment
  // could not promise.
  flipped[good.size() / 2] ^= 0x40;
  std::string lying = good;
  lying[12] = '\x7F';  // body length
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"truncated", good.substr(0, good.size() - 7)},
      {"cut in the header", good.substr(0, 10)},
      {"byte flipped", flipped},
      {"length lies", lying},
      {"garbage", std::string(300, '\xA5')},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the next open reads them.
    std::ofstream(roots_.UserHiveFile(), std::ios::binary | std::ios::trunc) << row.bytes;
    HKEY h = nullptr;
    EXPECT_EQ(2, RegOpenKeyExW(HKEY_CURRENT_USER, u"D", 0, KEY_READ, &h));
    EXPECT_EQ(2, RegQueryValueExW(HKEY_CURRENT_USER, u"kept", nullptr, nullptr, nullptr, nullptr));
    // The next write starts a fresh, whole file.
    HKEY n = Create(u"New");
    ASSERT_EQ(0, Set(n, u"v", REG_DWORD, std::string(4, '\x05')));
    RegCloseKey(n);
    auto decoded = DecodeHive(TempTree::Read(roots_.UserHiveFile()));
    ASSERT_TRUE(decoded.has_value());
    // The fresh file holds "New" and nothing of the earlier "D", so the damaged content was
    // dropped whole. Each row overwrites the file again and does not depend on the one before.
    EXPECT_NE(nullptr, decoded->FindSubKey(u"new"));
    EXPECT_EQ(nullptr, decoded->FindSubKey(u"D"));
  }
}

// Each child writes its own values into one key at the same time as the other.
TEST_F(RegistryTest, TwoProcessesWritingOneKeyKeepBoth) {
  // Made before the fork, so that both children only open the key and compete in writing values
  // alone.
  RegCloseKey(Create(u"Shared"));
  constexpr int kValues = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      HKEY k = nullptr;
      // The children report through exit codes and leave by _exit, which skips the destructors and
      // the gtest reporting that belong to the parent. 2 means the open failed, 3 a write.
      if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_ALL_ACCESS, &k) != 0) ::_exit(2);
      for (int i = 0; i < kValues; ++i) {
        // Two digits for each number, so c = 0 and i = 7 gives "a07". The letter keeps the two
        // children's names apart.
        const std::u16string name =
            (c == 0 ? u"a" : u"b") + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10);
        const DWORD v = static_cast<DWORD>(i);
        if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)) {
          ::_exit(3);
        }
      }
      ::_exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children must have ended before the count below, or values still being written would be
    // missed.
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  HKEY k = nullptr;
  ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_READ, &k));
  DWORD values = 0;
  ASSERT_EQ(0, RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr));
  // All 80 values must be there. A process that wrote back a hive it had read before the other's
  // last write would lose some.
  EXPECT_EQ(2u * kValues, values);
  DWORD v = 0, size = 4;
  EXPECT_EQ(0, RegQueryValueExW(k, u"B39", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  EXPECT_EQ(39u, v);
  RegCloseKey(k);
}

}  // namespace
}  // namespace sarnovel::platform
