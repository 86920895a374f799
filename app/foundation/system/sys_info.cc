/*
 * Answers questions about the Windows version, processor and screen on a Linux host. A
 * SysInfoSource supplies the machine name and version record; QueryOsVersion fills the record
 * under the source's mutex and GetOsVersionInfo hands out copies. GetWindowsProductName combines
 * that record with the build number and architecture to choose a name, and the IsWindows family
 * compares that name with fixed texts. The build number and GetWindowsProductNameFromRegistry read
 * the registry directly and turn exceptions into a fallback.
 */
#include "app/foundation/system/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "app/foundation/base/file_ini.h"
#include "app/foundation/system/registry_ex.h"
#include "platform/sys/registry.h"
#include "platform/win/monitor.h"

namespace sarnovel {
namespace {

// The first build that gets the Windows 11 name. The version numbers cannot tell, since Windows 11
// also reports 10.0.
constexpr DWORD kWindows11FirstBuild = 21996;
constexpr DWORD kPlatformWin32Nt = 2;
constexpr int kSmServerR2 = 89;

// The version record from the machine hive; false when it holds no Windows version.
bool QueryFromRegistry(OSVERSIONINFOEXW* info) {
  CRegistryEx2 reg(platform::HKEY_LOCAL_MACHINE, kWindowsVersionKey, u"CurrentMajorVersionNumber", true);
  if (reg.GetKey() == nullptr) return false;
  // An all-ones default stands for "no such value", so a hive without a major version is told
  // apart from one that stores a number, even 0.
  const uint32_t missing = 0xFFFFFFFFu;
  const uint32_t major = reg.GetDword(missing);
  if (major == missing) return false;
  // One reader is moved from value to value, so each read below belongs to the name set last; keep
  // the pairs together when reordering.
  reg.SetValueName(u"CurrentMinorVersionNumber");
  info->dwMajorVersion = major;
  info->dwMinorVersion = reg.GetDword(0);
  reg.SetValueName(u"CurrentBuildNumber");
  info->dwBuildNumber = static_cast<DWORD>(WToI(reg.GetSz()));
  info->dwPlatformId = kPlatformWin32Nt;
  reg.SetValueName(u"CSDVersion");
  // At most 127 of the 128 units are copied. The caller passes a zeroed record, so the last unit
  // remains as the terminator.
  const std::u16string csd = reg.GetSz().substr(0, 127);
  std::copy(csd.begin(), csd.end(), info->szCSDVersion);
  reg.SetValueName(u"InstallationType");
  // Whatever is not exactly "Client", the empty text included, counts as a server.
  info->wProductType = reg.GetSz() == u"Client" ? VER_NT_WORKSTATION : VER_NT_SERVER;
  return true;
}

uint16_t ArchitectureOf(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  // "arm64" has to be matched before the "arm" prefix below, which would otherwise claim it as
  // 32-bit ARM. "armv7l" does reach the prefix.
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine.starts_with("arm")) return PROCESSOR_ARCHITECTURE_ARM;
  // Accepts i386 to i686: four characters, a leading 'i' and "86" from index 2. The digit at index
  // 1 is not checked.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
    return PROCESSOR_ARCHITECTURE_INTEL;
  }
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

std::string UnameMachine() {
  utsname u{};
  // A failed call gives an empty name, which ArchitectureOf maps to
  // PROCESSOR_ARCHITECTURE_UNKNOWN.
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::u16string NameFromRecord(const OSVERSIONINFOEXW& v, uint16_t arch) {
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  const auto pick = [workstation](const char16_t* w, const char16_t* s) { return std::u16string(workstation ? w : s); };
  // Major and minor are folded into one case number: 6.1 gives 601 and 10.0 gives 1000. Version
  // 3.51 gives 351, matches no case and ends as "unknown".
  switch (v.dwMajorVersion * 100 + v.dwMinorVersion) {
    case 400:
      // NT 4.0 and 95 share version 4.0, so the platform id decides; another id leaves the switch
      // and ends as "unknown".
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
      // Version 5.2 is shared by XP x64 and Server 2003. A workstation record on another
      // architecture also takes the server names below, where a nonzero metric selects R2.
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

}  // namespace

const SysInfoSource& SystemSysInfo() {
  // The object is deliberately leaked, so code running during static destruction can still use it.
  // Initialisation of a local static is thread-safe.
  static const SysInfoSource* const source = new SysInfoSource;
  return *source;
}

bool CSysInfo::QueryOsVersion(const SysInfoSource& system) {
  {
    platform::MutexLock lock(system.mu_);
    if (system.filled_) return true;
  }
  // Queried outside the lock: the registry read asks for the architecture again.
  OSVERSIONINFOEXW record{};
  record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  // A source without its own query reads the machine hive. Either way the query starts from a
  // zeroed record with its size set.
  const bool ok = system.os_version_ ? system.os_version_(&record) : QueryFromRegistry(&record);
  platform::MutexLock lock(system.mu_);
  // Tested before `ok`, so a thread whose own query failed still succeeds if another one filled
  // the record. The first record stays and this one is dropped.
  if (system.filled_) return true;  // another thread filled it meanwhile
  // A failure is not remembered, so the next call queries again.
  if (!ok) return false;
  system.filled_ = true;
  system.record_ = record;
  return true;
}

bool CSysInfo::GetOsVersionInfo(OSVERSIONINFOEXW* info, const SysInfoSource& system) {
  // Cleared before the query, so a failure leaves zeros; GetWindowsBuildNumber relies on that.
  std::memset(info, 0, sizeof *info);
  if (!QueryOsVersion(system)) return false;
  // The lock was released in between, but filled_ is not reset once true, so the record is still
  // there.
  platform::MutexLock lock(system.mu_);
  *info = system.record_;
  return true;
}

void CSysInfo::ReadNativeSystemInfo(SYSTEM_INFO* info, const SysInfoSource& system) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = ArchitectureOf(system.machine_ ? system.machine_() : UnameMachine());
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell; the page size then becomes 4096 and the processor count
  // below becomes 1.
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x10000});
}

// Only AMD64 and IA64 count as 64-bit here. "aarch64" maps to ARM64, so it gives false and
// GetSystemBits returns 32.
bool CSysInfo::IsNativeSystem64Bit(const SysInfoSource& system) {
  SYSTEM_INFO info;
  ReadNativeSystemInfo(&info, system);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

uint32_t CSysInfo::GetSystemBits(const SysInfoSource& system) { return IsNativeSystem64Bit(system) ? 64 : 32; }

uint32_t CSysInfo::GetWindowsBuildNumber(const SysInfoSource& system) {
  try {
    CRegistryEx reg(kWindowsVersionKey, u"CurrentBuild");
    return static_cast<uint32_t>(WToI(reg.GetSz()));
  } catch (const std::exception&) {
    OSVERSIONINFOEXW info;
    GetOsVersionInfo(&info, system);
    // The result of the query needs no check, because a failed one leaves the build at 0.
    return info.dwBuildNumber;
  }
}

std::u16string CSysInfo::GetWindowsProductName(const SysInfoSource& system) {
  SYSTEM_INFO native;
  ReadNativeSystemInfo(&native, system);
  OSVERSIONINFOEXW v;
  // The record comes first: without one the name is "unknown", even if the registry holds a build
  // number.
  if (!GetOsVersionInfo(&v, system)) return u"unknown";
  // The build alone decides here, ahead of version and product type, so a server record with build
  // 26100 gets this name too.
  if (GetWindowsBuildNumber(system) >= kWindows11FirstBuild) return u"Microsoft Windows 11";
  return NameFromRecord(v, native.wProcessorArchitecture);
}

std::u16string CSysInfo::GetWindowsProductNameFromRegistry() {
  try {
    CRegistryEx reg(kWindowsVersionKey, u"CurrentBuild");
    const auto build = static_cast<uint32_t>(WToI(reg.GetSz()));
    if (build < kWindows11FirstBuild) {
      reg.SetValueName(u"ProductName");
      return reg.GetSz();
    }
    // From this build on the name is put together from the edition, because ProductName may still
    // say Windows 10: "Professional" gives "Windows 11 Professional".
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

// This and the following tests compare the whole product name, so their texts must match those
// returned above to the letter. With an "unknown" name they are all false.
bool CSysInfo::IsWindows11(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows 11";
}
bool CSysInfo::IsWindows10(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows 10";
}
bool CSysInfo::IsWindows81(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows 8.1";
}
bool CSysInfo::IsWindows8(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows 8";
}
bool CSysInfo::IsWindows7(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows 7";
}
bool CSysInfo::IsWindowsServer2008R2(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows Server 2008 R2";
}
// An exact comparison, so the R2 name, which merely begins with this text, does not match.
bool CSysInfo::IsWindowsServer2008(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows Server 2008";
}
bool CSysInfo::IsWindowsServer2003R2(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows Server 2003 R2";
}
bool CSysInfo::IsWindowsServer2003(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows Server 2003";
}
bool CSysInfo::IsWindowsXPx64(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows XP Professional x64 Edition";
}
bool CSysInfo::IsWindowsXP(const SysInfoSource& system) {
  return GetWindowsProductName(system) == u"Microsoft Windows XP";
}

}  // namespace sarnovel
