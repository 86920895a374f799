// System utilities: shutdown (never done here), the per-user autostart entry, shortcuts,
// file and kernel versions, the native architecture, the internet connection and a patient
// semaphore release.
//
// Linux forms: the autostart entry is "<config home>/autostart/<value name>.desktop" and a
// shortcut is a .desktop launcher at the link path (".lnk" becomes ".desktop"); both are written
// by temporary file and rename. File versions are 0.0.0.0; the kernel version and architecture
// come from uname; there is no Direct3D compiler and no WOW64. Online means a default route in
// /proc/net/route or /proc/net/ipv6_route.
#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/system/sys_info.h"
#include "platform/sys/semaphore.h"

namespace sarnovel {

struct FileVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The program never powers off, restarts or logs off the machine: always 0.
uint32_t ShutdownSystem(uint32_t mode, bool force);
// Always false: there is no shutdown privilege to take.
bool EnableShutdownPrivilege();

// True when the entry's file can be read and its command fits 1024 bytes of UTF-16.
bool HasAutoRunEntry(const std::u16string& value_name);
// Writes (enable) or removes the entry and answers whether that worked; removing an entry
// that is not there answers true. An empty value name, or one that is not a plain file name,
// answers false without touching anything.
bool SetAutoRunEntry(bool enable, const std::u16string& value_name, const std::u16string& command);

// A launcher for `target` with `arguments`, started in the link's folder (made when missing).
// True when the file was written. The icon index has no place in a launcher.
bool CreateShortcut(const std::u16string& link_path, const std::u16string& target, const std::u16string& arguments,
                    const std::u16string& description, const std::u16string& icon_path, int icon_index);

FileVersion GetFileVersion(const std::u16string& path);
// Process-wide, made on first use from uname's release ("6.1.0-18-amd64" gives 6.1.0.0); from
// version 10 on, the registry's "UBR" value raises the revision.
const FileVersion* GetKernelFileVersion();
// The leading dotted numbers of a kernel release text.
FileVersion ParseKernelRelease(const char* release);
bool HasD3DCompiler();
bool IsD3DCompilerUsable();
// From the registry's Windows version values; false when they are absent.
bool IsWindows10OrLater();
// 0 x86, 1 x64, 3 Arm64, 4 other, as `system` tells.
uint32_t GetNativeArchitecture(const SysInfoSource& system = SystemSysInfo());
// wcscpy_s into 260 units: 0, 22 for a null argument, 34 (destination emptied) when too long.
int CopyMaxPath(char16_t destination[260], const char16_t* source);
bool IsWow64();

// The kernel's route tables, in /proc/net's text form.
struct RouteTables {
  std::string ipv4 = "/proc/net/route";
  std::string ipv6 = "/proc/net/ipv6_route";
};

// INTERNET_CONNECTION_LAN (2) in `flags` when a default route exists, else 0.
bool IsInternetConnected(uint32_t* flags, const RouteTables& tables = RouteTables());

// Releases, waiting 20 ms and trying again for as long as the semaphore is full.
bool ReleaseSemaphoreRetry(platform::CountedSemaphore* semaphore, int32_t count, int32_t* previous);

}  // namespace sarnovel
