/*
 * Answers questions about Windows version, processor and screen from the registry, uname and
 * sysconf. Product names come from a version record that QueryOsVersion reads from the machine
 * hive and keeps for the whole process, combined with the build number, which is read separately
 * on each request. The record and the replacement machine name used by tests each sit behind their
 * own mutex. The IsWindows functions compare the finished product name, so a change to one of
 * those texts must be made in both places.
 */
#include "app/foundation/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/foundation/file_ini.h"
#include "app/foundation/registry_ex.h"
#include "platform/sys/registry.h"
#include "platform/win/monitor.h"

namespace sarnovel {
namespace {

constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr DWORD kWindows11FirstBuild = 21996;
constexpr DWORD kPlatformWin32Nt = 2;
constexpr int kSmServerR2 = 89;

// The record is valid only when both queried and ok are set. A failed query is stored but not
// final: the next call asks again.
struct VersionCache {
  std::mutex mu;
  std::function<bool(OSVERSIONINFOEXW*)> query;  // null: the machine registry
  bool queried = false;
  bool ok = false;
  OSVERSIONINFOEXW record{};
};

struct MachineOverride {
  std::mutex mu;
  std::optional<std::string> machine;
};

// Created on first use and never freed, so it remains usable while other static objects are being
// destroyed.
MachineOverride& Machine() {
  static MachineOverride* m = new MachineOverride;
  return *m;
}

VersionCache& Cache() {
  static VersionCache* c = new VersionCache;
  return *c;
}

// The version record from the machine hive; false when it holds no Windows version.
bool QueryFromRegistry(OSVERSIONINFOEXW* info) {
  CRegistryEx2 reg(platform::HKEY_LOCAL_MACHINE, kVersionKey, u"CurrentMajorVersionNumber", true);
  if (reg.GetKey() == nullptr) return false;
  const uint32_t missing = 0xFFFFFFFFu;
  const uint32_t major = reg.GetDword(missing);
  // The default doubles as the sign for a missing value, and without a major version the hive
  // counts as holding no Windows version. A missing minor version simply becomes 0.
  if (major == missing) return false;
  reg.SetValueName(u"CurrentMinorVersionNumber");
  info->dwMajorVersion = major;
  info->dwMinorVersion = reg.GetDword(0);
  reg.SetValueName(u"CurrentBuildNumber");
  info->dwBuildNumber = static_cast<DWORD>(WToI(reg.GetSz()));
  info->dwPlatformId = kPlatformWin32Nt;
  reg.SetValueName(u"CSDVersion");
  // Cut to 127 units so that the last of the 128 stays zero and ends the string; this relies on
  // the caller passing a zeroed record.
  const std::u16string csd = reg.GetSz().substr(0, 127);
  std::copy(csd.begin(), csd.end(), info->szCSDVersion);
  reg.SetValueName(u"InstallationType");
  // Any other text than "Client" makes the record a server, which changes the product name chosen
  // later.
  info->wProductType = reg.GetSz() == u"Client" ? VER_NT_WORKSTATION : VER_NT_SERVER;
  return true;
}

uint16_t ArchitectureOf(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  // Has to come before the prefix test below, which "arm64" would also match; "armv7l" goes on to
  // that one.
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine.starts_with("arm")) return PROCESSOR_ARCHITECTURE_ARM;
  // The second character may be anything, so i386 and i686 both match.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
    return PROCESSOR_ARCHITECTURE_INTEL;
  }
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

// A name set for testing wins over uname. If uname fails the result is empty, which ArchitectureOf
// maps to unknown.
std::string MachineName() {
  {
    MachineOverride& m = Machine();
    std::lock_guard<std::mutex> lock(m.mu);
    if (m.machine) return *m.machine;
  }
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::u16string NameFromRecord(const OSVERSIONINFOEXW& v, uint16_t arch) {
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  const auto pick = [workstation](const char16_t* w, const char16_t* s) { return std::u16string(workstation ? w : s); };
  // Joins both numbers into one key: 6.1 gives 601 and 10.0 gives 1000. Versions not listed end up
  // as "unknown".
  switch (v.dwMajorVersion * 100 + v.dwMinorVersion) {
    case 400:
      if (v.dwPlatformId == 2) return u"Microsoft Windows NT 4.0";
      if (v.dwPlatformId == 1) return u"Microsoft Windows 95";
      break;
    case 410:
      return u"Microsoft Windows 98";
    case 490:
      return u"Microsoft Windows Me";
    case 500:
      return u"Microsoft Windows 2000";
    case 501:
      return u"Microsoft Windows XP";
    case 502:
      // Version 5.2 is shared by XP x64 and Server 2003, so product type and architecture must
      // tell them apart.
      if (workstation && arch == PROCESSOR_ARCHITECTURE_AMD64) {
        return u"Microsoft Windows XP Professional x64 Edition";
      }
      return platform::GetSystemMetrics(kSmServerR2) == 0 ? u"Microsoft Windows Server 2003"
                                                          : u"Microsoft Windows Server 2003 R2";
    case 600:
      return pick(u"Microsoft Windows Vista", u"Microsoft Windows Server 2008");
    case 601:
      return pick(u"Microsoft Windows 7", u"Microsoft Windows Server 2008 R2");
    case 602:
      return pick(u"Microsoft Windows 8", u"Microsoft Windows Server 2012");
    case 603:
      return pick(u"Microsoft Windows 8.1", u"Microsoft Windows Server 2012 R2");
    case 1000:
      return pick(u"Microsoft Windows 10", u"Microsoft Windows Server 2016 Technical Preview");
  }
  return u"unknown";
}

bool ProductIs(std::u16string_view name) { return CSysInfo::GetWindowsProductName() == name; }

}  // namespace

// Dropping the cached record along with the old query makes the next question run the new one;
// otherwise an earlier success would go on being returned.
void SetOsVersionQueryForTesting(std::function<bool(OSVERSIONINFOEXW*)> query) {
  VersionCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mu);
  c.query = std::move(query);
  c.queried = false;
  c.ok = false;
  c.record = OSVERSIONINFOEXW{};
}

void SetMachineNameForTesting(std::optional<std::string> machine) {
  MachineOverride& m = Machine();
  std::lock_guard<std::mutex> lock(m.mu);
  m.machine = std::move(machine);
}

bool CSysInfo::QueryOsVersion() {
  VersionCache& c = Cache();
  std::function<bool(OSVERSIONINFOEXW*)> query;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.queried && c.ok) return true;
    // Copied while locked, because the call further down runs after the mutex has been released.
    // Holding it there would deadlock if the query came back to this function.
    query = c.query;
  }
  // Queried outside the lock: the registry read asks for the architecture again.
  OSVERSIONINFOEXW record{};
  record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  const bool ok = query ? query(&record) : QueryFromRegistry(&record);
  std::lock_guard<std::mutex> lock(c.mu);
  // The first success stays: a slower thread neither replaces the record nor marks it as failed.
  if (c.queried && c.ok) return true;  // another thread filled it meanwhile
  c.queried = true;
  c.ok = ok;
  if (ok) c.record = record;
  return ok;
}

bool CSysInfo::GetOsVersionInfo(OSVERSIONINFOEXW* info) {
  // Cleared before the query, so that callers who ignore the result find zeros instead of stale
  // memory.
  std::memset(info, 0, sizeof *info);
  if (!QueryOsVersion()) return false;
  VersionCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mu);
  *info = c.record;
  return true;
}

void CSysInfo::ReadNativeSystemInfo(SYSTEM_INFO* info) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = ArchitectureOf(MachineName());
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, hence the fallback to 4096 here and to one processor below.
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x10000});
}

bool CSysInfo::IsNativeSystem64Bit() {
  SYSTEM_INFO info;
  ReadNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

uint32_t CSysInfo::GetSystemBits() { return IsNativeSystem64Bit() ? 64 : 32; }

uint32_t CSysInfo::GetWindowsBuildNumber() {
  try {
    CRegistryEx reg(kVersionKey, u"CurrentBuild");
    return static_cast<uint32_t>(WToI(reg.GetSz()));
  } catch (const std::exception&) {
    OSVERSIONINFOEXW info;
    // The result can be ignored: without a record the structure is all zeros and the build becomes
    // 0.
    GetOsVersionInfo(&info);
    return info.dwBuildNumber;
  }
}

std::u16string CSysInfo::GetWindowsProductName() {
  SYSTEM_INFO native;
  ReadNativeSystemInfo(&native);
  OSVERSIONINFOEXW v;
  // Without a version record the name is "unknown", whatever build the registry reports.
  if (!GetOsVersionInfo(&v)) return u"unknown";
  // Must precede the lookup by version, because Windows 11 still has major version 10 and would be
  // named Windows 10. Build 21996 already counts as 11, 21995 does not.
  if (GetWindowsBuildNumber() >= kWindows11FirstBuild) return u"Microsoft Windows 11";
  return NameFromRecord(v, native.wProcessorArchitecture);
}

// Reads the registry directly and does not use the cached record, so its wording differs from
// GetWindowsProductName.
std::u16string CSysInfo::GetWindowsProductNameFromRegistry() {
  try {
    CRegistryEx reg(kVersionKey, u"CurrentBuild");
    const auto build = static_cast<uint32_t>(WToI(reg.GetSz()));
    // Below the limit the stored ProductName is returned as it is. From there on the name is put
    // together, because ProductName still says Windows 10 on Windows 11: build 22000 with
    // EditionID "Professional" gives "Windows 11 Professional".
    if (build < kWindows11FirstBuild) {
      reg.SetValueName(u"ProductName");
      return reg.GetSz();
    }
    reg.SetValueName(u"EditionID");
    return u"Windows 11 " + reg.GetSz();
  } catch (const std::exception&) {
    return u"unknown";
  }
}

void CSysInfo::GetScreenSize(int* width, int* height) {
  *width = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  *height = platform::GetSystemMetrics(platform::SM_CYSCREEN);
}

// These tests need the exact full name, so a server record of version 10.0 with a build below
// 21996 matches none of them. Each call builds the name again, including the registry read for the
// build.
bool CSysInfo::IsWindows11() { return ProductIs(u"Microsoft Windows 11"); }
bool CSysInfo::IsWindows10() { return ProductIs(u"Microsoft Windows 10"); }
bool CSysInfo::IsWindows81() { return ProductIs(u"Microsoft Windows 8.1"); }
bool CSysInfo::IsWindows8() { return ProductIs(u"Microsoft Windows 8"); }
bool CSysInfo::IsWindows7() { return ProductIs(u"Microsoft Windows 7"); }
bool CSysInfo::IsWindowsServer2008R2() { return ProductIs(u"Microsoft Windows Server 2008 R2"); }
bool CSysInfo::IsWindowsServer2008() { return ProductIs(u"Microsoft Windows Server 2008"); }
bool CSysInfo::IsWindowsServer2003R2() { return ProductIs(u"Microsoft Windows Server 2003 R2"); }
bool CSysInfo::IsWindowsServer2003() { return ProductIs(u"Microsoft Windows Server 2003"); }
bool CSysInfo::IsWindowsXPx64() { return ProductIs(u"Microsoft Windows XP Professional x64 Edition"); }
bool CSysInfo::IsWindowsXP() { return ProductIs(u"Microsoft Windows XP"); }

}  // namespace sarnovel
