// Questions about the running system: its Windows product name and build, the processor's
// bitness and the primary screen's size.
//
// On Linux the Windows version exists only when the machine registry hive provides it (values
// "CurrentMajorVersionNumber", "CurrentMinorVersionNumber", "CurrentBuildNumber",
// "InstallationType" and "CSDVersion" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion);
// without them QueryOsVersion fails and product names are "unknown". The native architecture
// comes from uname (x86_64 counts as AMD64).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/os/mutex.h"
#include "platform/win/win_types.h"

namespace sarnovel {

using platform::BYTE;
using platform::DWORD;

// The machine registry key that holds the Windows version values.
inline constexpr char16_t kWindowsVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char16_t szCSDVersion[128];
  uint16_t wServicePackMajor;
  uint16_t wServicePackMinor;
  uint16_t wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(offsetof(OSVERSIONINFOEXW, szCSDVersion) == 20);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282);

inline constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_SERVER = 3;

struct SYSTEM_INFO {
  uint16_t wProcessorArchitecture = 0;
  uint16_t wReserved = 0;
  DWORD dwPageSize = 0;
  void* lpMinimumApplicationAddress = nullptr;
  void* lpMaximumApplicationAddress = nullptr;
  uintptr_t dwActiveProcessorMask = 0;
  DWORD dwNumberOfProcessors = 0;
  DWORD dwProcessorType = 0;
  DWORD dwAllocationGranularity = 0;
  uint16_t wProcessorLevel = 0;
  uint16_t wProcessorRevision = 0;
};

// What CSysInfo asks: the machine name (uname's) and the Windows version record (the machine
// hive's), with the record once it has been filled. The process has one over the real sources
// (SystemSysInfo); tests make their own over fakes and hand it to the operations below.
class SysInfoSource {
 public:
  using MachineQuery = std::function<std::string()>;
  using VersionQuery = std::function<bool(OSVERSIONINFOEXW*)>;

  // Null queries ask the real source.
  explicit SysInfoSource(MachineQuery machine = nullptr, VersionQuery os_version = nullptr)
      : machine_(std::move(machine)), os_version_(std::move(os_version)) {}
  SysInfoSource(const SysInfoSource&) = delete;
  SysInfoSource& operator=(const SysInfoSource&) = delete;

 private:
  friend class CSysInfo;

  const MachineQuery machine_;
  const VersionQuery os_version_;
  mutable platform::Mutex mu_;
  // Filled by the first successful query and kept.
  mutable bool filled_ GUARDED_BY(mu_) = false;
  mutable OSVERSIONINFOEXW record_ GUARDED_BY(mu_){};
};

// The process's source, over uname and the machine hive; never destroyed.
const SysInfoSource& SystemSysInfo();

// Every operation asks `system`, the process's source unless one is handed in.
class CSysInfo {
 public:
  virtual ~CSysInfo() = default;
  virtual void Nothing() {}

  // Fills the source's version record once; true when it is filled.
  static bool QueryOsVersion(const SysInfoSource& system = SystemSysInfo());
  // Zero-fills `info`, then copies the record into it when QueryOsVersion succeeds.
  static bool GetOsVersionInfo(OSVERSIONINFOEXW* info, const SysInfoSource& system = SystemSysInfo());

  static bool IsNativeSystem64Bit(const SysInfoSource& system = SystemSysInfo());
  static uint32_t GetSystemBits(const SysInfoSource& system = SystemSysInfo());
  static void ReadNativeSystemInfo(SYSTEM_INFO* info, const SysInfoSource& system = SystemSysInfo());
  static uint32_t GetProcessBits() { return 64; }

  // "CurrentBuild" of the version key; the record's build when the key or value cannot be
  // read (0 when there is no record). A missing or empty value gives 0.
  static uint32_t GetWindowsBuildNumber(const SysInfoSource& system = SystemSysInfo());
  static std::u16string GetWindowsProductName(const SysInfoSource& system = SystemSysInfo());
  static std::u16string GetWindowsProductNameFromRegistry();
  static void GetScreenSize(int* width, int* height);

  static bool IsWindows11(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindows10(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindows81(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindows8(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindows7(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsServer2008R2(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsServer2008(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsServer2003R2(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsServer2003(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsXPx64(const SysInfoSource& system = SystemSysInfo());
  static bool IsWindowsXP(const SysInfoSource& system = SystemSysInfo());
};

}  // namespace sarnovel
