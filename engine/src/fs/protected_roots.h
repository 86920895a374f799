// The folders the large-file and duplicate scans leave alone, and the system files no scan
// touches.
//
// For a Windows-form system root S and home H: S\Program Files, S\Program Files (x86),
// S\Windows, S\ProgramData, S\$Recycle.Bin and H\AppData. For a POSIX system root: /proc,
// /sys, /dev, /run, /boot, /usr, /etc, /bin, /sbin, /lib, /lib32, /lib64, /opt, /var/lib and
// /snap below it; for a POSIX home: every folder directly in it whose name begins with '.'.
// The tests fold ASCII case: folding only spares more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::engine {

class ProtectedRoots {
 public:
  ProtectedRoots(std::u16string_view system_root, std::u16string_view user_home);

  // True when path (any form; it is made canonical here) lies under a protected root.
  bool Covers(std::u16string_view path) const;
  // The same for a path already in canonical form.
  bool CoversCanonical(std::u16string_view canonical) const;

  const std::vector<std::u16string>& roots() const { return roots_; }

 private:
  std::vector<std::u16string> roots_;
  std::u16string dot_folder_home_;  // POSIX home whose dot folders are protected; empty otherwise
};

// True when the canonical path lies under one of the system root's protected folders (the list
// above without the home's part).
bool IsInProtectedSystemFolder(std::u16string_view canonical, std::u16string_view system_root);

// sn_is_in_whitelist: false when any text is null.
bool IsUnderProtectedRoot(const char16_t* path, const char16_t* system_root, const char16_t* user_home);

// hiberfil.sys, swapfile.sys or pagefile.sys (ASCII case folded) as the last component.
bool IsSystemFile(std::u16string_view path);

}  // namespace sarnovel::engine
