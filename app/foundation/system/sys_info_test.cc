/*
 * Tests the system queries with fake sources and a machine hive written for the occasion. Machine
 * and Gives build the two callbacks of a SysInfoSource, and the SysInfoTest fixture writes the
 * registry values that CSysInfo reads on its own. Cases that leave out the version callback go
 * through the real hive reader. Between them the tests cover a missing record, keeping the record,
 * naming, build sources, architecture and screen size.
 */
#include "app/foundation/system/sys_info.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/sys/registry_test_util.h"
#include "platform/win/monitor.h"

namespace sarnovel {
namespace {

using namespace platform;

// Spelled out separately from kWindowsVersionKey, so a change to that constant makes the hive
// tests fail.
constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The rows fill this by position: {10, 0, 2, 1, 22000} is version 10.0, platform 2, product type 1
// (workstation) and build 22000.
struct VersionRecord {
  DWORD major, minor, platform_id;
  BYTE product_type;
  DWORD build;
};

std::function<bool(OSVERSIONINFOEXW*)> Gives(VersionRecord r) {
  // The record is captured by value, since the callback outlives the argument. Fields not set here
  // keep the zeros that QueryOsVersion put there.
  return [r](OSVERSIONINFOEXW* v) {
    v->dwMajorVersion = r.major;
    v->dwMinorVersion = r.minor;
    v->dwPlatformId = r.platform_id;
    v->wProductType = r.product_type;
    v->dwBuildNumber = r.build;
    return true;
  };
}

SysInfoSource::MachineQuery Machine(std::string name) {
  return [name] { return name; };
}

class SysInfoTest : public ::testing::Test {
 protected:
  // A machine hive whose version key holds `values`.
  void MachineVersionKey(std::initializer_list<RegistryValue> values) {
    // Starts from an empty root, so values from an earlier call in the same test do not carry over
    // into the new hive.
    RegistryKey root;
    RegistryKey& k = AddKeyPath(root, kVersionKey);
    for (const auto& v : values) k.SetValue(v.name, v.type, v.data);
    roots_.WriteMachineHive(root);
  }
  RegistryFixtureRoots roots_;
};

RegistryValue Sz(const char16_t* name, const char16_t* text) { return {name, REG_SZ, Utf16Bytes(text)}; }

TEST_F(SysInfoTest, WithoutAWindowsRecordEverythingIsUnknown) {
  // Without a version callback the query goes to the machine hive, where this test has written
  // nothing.
  const SysInfoSource system(Machine("x86_64"));
  EXPECT_FALSE(CSysInfo::QueryOsVersion(system));
  OSVERSIONINFOEXW info;
  // Filling the structure with a nonzero pattern proves that a failed call clears it instead of
  // leaving it untouched.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_FALSE(CSysInfo::GetOsVersionInfo(&info, system));
  EXPECT_EQ(0u, info.dwMajorVersion);
  EXPECT_EQ(u"unknown", CSysInfo::GetWindowsProductName(system));
  EXPECT_EQ(u"unknown", CSysInfo::GetWindowsProductNameFromRegistry());
  EXPECT_EQ(0u, CSysInfo::GetWindowsBuildNumber(system));
  EXPECT_FALSE(CSysInfo::IsWindows10(system));
  // The process's own source asks the same (empty) machine hive.
  EXPECT_EQ(u"unknown", CSysInfo::GetWindowsProductName());
}

TEST_F(SysInfoTest, TheRecordIsKeptOnceFilled) {
  int asked = 0;
  bool gives = false;
  // Both locals are captured by reference, so the test can count the calls and switch the answer
  // from failure to success halfway.
  const SysInfoSource system(Machine("x86_64"), [&](OSVERSIONINFOEXW* v) {
    ++asked;
    // Written even when the callback reports failure; such a record must not be kept.
    v->dwMajorVersion = 10;
    return gives;
  });
  EXPECT_FALSE(CSysInfo::QueryOsVersion(system));
  EXPECT_FALSE(CSysInfo::QueryOsVersion(system));  // a failure is asked again
  gives = true;
  EXPECT_TRUE(CSysInfo::QueryOsVersion(system));
  OSVERSIONINFOEXW info;
  EXPECT_TRUE(CSysInfo::GetOsVersionInfo(&info, system));
  EXPECT_EQ(10u, info.dwMajorVersion);
  // Two failures and one success make three queries; GetOsVersionInfo is served from the kept
  // record and adds none.
  EXPECT_EQ(3, asked);
}

TEST_F(SysInfoTest, ProductNames) {
  struct Row {
    const char* name;
    VersionRecord record;
    // With a text, the build comes from the registry; with null, reading the key fails and the
    // record's build is used.
    const char16_t* current_build;  // null: no version key in the machine hive
    const char16_t* expect;
  } rows[] = {
      {"Windows 11 reports 10.0", {10, 0, 2, 1, 22000}, u"22000", u"Microsoft Windows 11"},
      {"Windows 10", {10, 0, 2, 1, 19045}, u"19045", u"Microsoft Windows 10"},
      {"Server 2019", {10, 0, 2, 3, 17763}, u"17763", u"Microsoft Windows Server 2016 Technical Preview"},
      {"Server 2025", {10, 0, 2, 3, 26100}, u"26100", u"Microsoft Windows 11"},
      {"build from the record without a key", {10, 0, 2, 1, 22621}, nullptr, u"Microsoft Windows 11"},
      {"Windows 7", {6, 1, 2, 1, 7601}, nullptr, u"Microsoft Windows 7"},
      {"Server 2008 R2", {6, 1, 2, 3, 7601}, nullptr, u"Microsoft Windows Server 2008 R2"},
      {"8.1", {6, 3, 2, 1, 9600}, nullptr, u"Microsoft Windows 8.1"},
      {"XP x64", {5, 2, 2, 1, 3790}, nullptr, u"Microsoft Windows XP Professional x64 Edition"},
      {"Server 2003", {5, 2, 2, 3, 3790}, nullptr, u"Microsoft Windows Server 2003"},
      {"NT 4.0", {4, 0, 2, 1, 1381}, nullptr, u"Microsoft Windows NT 4.0"},
      {"95", {4, 0, 1, 1, 950}, nullptr, u"Microsoft Windows 95"},
      {"3.51", {3, 51, 2, 1, 1057}, nullptr, u"unknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.current_build) {
      MachineVersionKey({Sz(u"CurrentBuild", row.current_build)});
    } else {
      // Writes a hive without values and then removes its file, so the key from an earlier row
      // cannot answer for this one.
      MachineVersionKey({});
      ::unlink((MachineRegistryFolder() + "/hive.dat").c_str());
    }
    // A new source for each row is essential, because a source keeps the first record it gets and
    // would repeat the first row's name.
    const SysInfoSource system(Machine("x86_64"), Gives(row.record));
    EXPECT_EQ(std::u16string(row.expect), CSysInfo::GetWindowsProductName(system));
  }
  const SysInfoSource windows10(Machine("x86_64"), Gives({10, 0, 2, 1, 19045}));
  MachineVersionKey({Sz(u"CurrentBuild", u"19045")});
  EXPECT_TRUE(CSysInfo::IsWindows10(windows10));
  EXPECT_FALSE(CSysInfo::IsWindows11(windows10));
}

TEST_F(SysInfoTest, BuildNumberSources) {
  // The record's build differs from the 19045 in the registry row, so the number returned shows
  // which source answered.
  const SysInfoSource system(Machine("x86_64"), Gives({10, 0, 2, 1, 22631}));
  struct Row {
    const char* name;
    // An empty list still creates the key. That separates a missing value, which reads as 0, from
    // an unreadable one, which falls back to the record.
    std::vector<RegistryValue> values;
    uint32_t expect;
  } rows[] = {
      {"text value", {Sz(u"CurrentBuild", u"19045")}, 19045},
      {"wrong type falls back to the record", {{u"CurrentBuild", REG_DWORD, std::string(4, '\1')}}, 22631},
      {"missing value reads as 0", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegistryKey root;
    RegistryKey& k = AddKeyPath(root, kVersionKey);
    for (const auto& v : row.values) k.SetValue(v.name, v.type, v.data);
    roots_.WriteMachineHive(root);
    EXPECT_EQ(row.expect, CSysInfo::GetWindowsBuildNumber(system));
  }
}

TEST_F(SysInfoTest, ProductNameFromRegistry) {
  // Build 19045 lies below the Windows 11 limit of 21996, so ProductName is returned as it stands.
  MachineVersionKey(
      {Sz(u"CurrentBuild", u"19045"), Sz(u"ProductName", u"Windows 10 Pro"), Sz(u"EditionID", u"Professional")});
  EXPECT_EQ(u"Windows 10 Pro", CSysInfo::GetWindowsProductNameFromRegistry());
  // ProductName is unchanged and only the build moves past the limit, so the new result must come
  // from EditionID.
  MachineVersionKey(
      {Sz(u"CurrentBuild", u"22631"), Sz(u"ProductName", u"Windows 10 Pro"), Sz(u"EditionID", u"Professional")});
  EXPECT_EQ(u"Windows 11 Professional", CSysInfo::GetWindowsProductNameFromRegistry());
  // A binary value cannot be read as text; the exception ends in "unknown".
  MachineVersionKey({{u"CurrentBuild", REG_BINARY, "1"}});
  EXPECT_EQ(u"unknown", CSysInfo::GetWindowsProductNameFromRegistry());
}

TEST_F(SysInfoTest, VersionRecordFromTheMachineHive) {
  const DWORD major = 10;
  // Numbers go into the hive as their four raw bytes, hence the cast of `major`.
  MachineVersionKey({{u"CurrentMajorVersionNumber", REG_DWORD, std::string(reinterpret_cast<const char*>(&major), 4)},
                     {u"CurrentMinorVersionNumber", REG_DWORD, std::string(4, '\0')},
                     Sz(u"CurrentBuildNumber", u"22000"),
                     Sz(u"CurrentBuild", u"22000"),
                     Sz(u"InstallationType", u"Client"),
                     Sz(u"CSDVersion", u"")});
  // No version callback here, so the values written above pass through the real hive reader.
  const SysInfoSource system(Machine("x86_64"));
  OSVERSIONINFOEXW info;
  ASSERT_TRUE(CSysInfo::GetOsVersionInfo(&info, system));
  EXPECT_EQ(10u, info.dwMajorVersion);
  EXPECT_EQ(0u, info.dwMinorVersion);
  EXPECT_EQ(22000u, info.dwBuildNumber);
  EXPECT_EQ(VER_NT_WORKSTATION, info.wProductType);
  // The size comes from QueryOsVersion, not from the hive.
  EXPECT_EQ(284u, info.dwOSVersionInfoSize);
  // Uses both build values: CurrentBuildNumber went into the record, while the Windows 11 decision
  // reads CurrentBuild.
  EXPECT_EQ(u"Microsoft Windows 11", CSysInfo::GetWindowsProductName(system));
  EXPECT_TRUE(CSysInfo::IsWindows11(system));
}

TEST_F(SysInfoTest, ArchitectureBitsAndScreen) {
  struct Row {
    const char* machine;
    uint16_t arch;
    uint32_t bits;
  } rows[] = {
      {"x86_64", PROCESSOR_ARCHITECTURE_AMD64, 64},    {"ia64", PROCESSOR_ARCHITECTURE_IA64, 64},
      {"aarch64", PROCESSOR_ARCHITECTURE_ARM64, 32},   {"i686", PROCESSOR_ARCHITECTURE_INTEL, 32},
      {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.machine);
    // No version callback or hive is needed, since architecture queries do not touch the version
    // record.
    const SysInfoSource system(Machine(row.machine));
    SYSTEM_INFO info;
    CSysInfo::ReadNativeSystemInfo(&info, system);
    EXPECT_EQ(row.arch, info.wProcessorArchitecture);
    EXPECT_EQ(row.bits, CSysInfo::GetSystemBits(system));
    // Bits and the 64-bit test must agree, including for "aarch64" and "riscv64", which both count
    // as 32 here.
    EXPECT_EQ(row.bits == 64, CSysInfo::IsNativeSystem64Bit(system));
  }
  EXPECT_EQ(64u, CSysInfo::GetProcessBits());
  // The primary monitor is second in the list and its two rectangles differ in height, 1440 and
  // 1400. Expecting 2560 by 1440 proves that the flag and the first rectangle are used.
  SetMonitors({{RECT{-1280, 0, 0, 1024}, RECT{-1280, 0, 0, 1024}, false},
               {RECT{0, 0, 2560, 1440}, RECT{0, 0, 2560, 1400}, true}});
  int w = 0, h = 0;
  CSysInfo::GetScreenSize(&w, &h);
  EXPECT_EQ(2560, w);
  EXPECT_EQ(1440, h);
  // Clears the monitors set above, which the fixture does not restore, so they do not reach later
  // tests.
  SetMonitors({});
}

}  // namespace
}  // namespace sarnovel
