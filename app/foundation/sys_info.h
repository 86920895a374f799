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

#include "platform/win/win_types.h"

namespace sarnovel {

using platform::BYTE;
using platform::DWORD;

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

class CSysInfo {
 public:
  virtual ~CSysInfo() = default;
  virtual void Nothing() {}

  // Fills the process-wide version record once; true when it is filled.
  static bool QueryOsVersion();
  // Zero-fills `info`, then copies the record into it when QueryOsVersion succeeds.
  static bool GetOsVersionInfo(OSVERSIONINFOEXW* info);

  static bool IsNativeSystem64Bit();
  static uint32_t GetSystemBits();
  static void ReadNativeSystemInfo(SYSTEM_INFO* info);
  static uint32_t GetProcessBits() { return 64; }

  // "CurrentBuild" of the version key; the record's build when the key or value cannot be
  // read (0 when there is no record). A missing or empty value gives 0.
  static uint32_t GetWindowsBuildNumber();
  static std::u16string GetWindowsProductName();
  static std::u16string GetWindowsProductNameFromRegistry();
  static void GetScreenSize(int* width, int* height);

  static bool IsWindows11();
  static bool IsWindows10();
  static bool IsWindows81();
  static bool IsWindows8();
  static bool IsWindows7();
  static bool IsWindowsServer2008R2();
  static bool IsWindowsServer2008();
  static bool IsWindowsServer2003R2();
  static bool IsWindowsServer2003();
  static bool IsWindowsXPx64();
  static bool IsWindowsXP();
};

// Replaces the version query (null: back to the machine registry) and forgets the cached
// record. Tests only; not while other threads ask.
void SetOsVersionQueryForTesting(std::function<bool(OSVERSIONINFOEXW*)> query);
// Replaces uname's machine name (nullopt: the real one).
void SetMachineNameForTesting(std::optional<std::string> machine);

}  // namespace sarnovel
