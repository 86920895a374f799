// Full paths and the folders of the system and the program, as wide texts. Folder results end
// with a separator. Failures are reported by the result only.
#pragma once

#include <string>

namespace sarnovel {

// Makes `name` absolute and resolves ".", ".." and repeated separators lexically (no links
// are resolved): POSIX paths and relative names (taken against the current folder) give POSIX
// paths; drive and UNC paths keep the Windows rules. False, with `out` emptied, when `name`
// is null or empty, cannot be made absolute (a drive-relative "C:x" or a rooted "\x" has no
// drive to refer to here) or the result exceeds 4095 units.
bool GetFullPath(const char16_t* name, std::u16string& out);
// GetFullPath, then separators normalised.
bool GetFullPathNormalized(const char16_t* name, std::u16string& out);
// The current folder with a final separator; false when it is longer than 2047 units.
bool GetCurrentFolder(std::u16string& out);
// The system folder: the folder of the system's shared libraries, "/usr/lib/". Always true.
bool GetSystemFolder(std::u16string& out);
// The running program's file path; false when it cannot be read.
bool GetModuleFilePath(std::u16string& out);
// The program's folder with a final separator; false (out untouched) when unknown.
bool GetModuleFolder(std::u16string& out);
std::u16string GetModuleFolder();
// The per-user data folder ($XDG_DATA_HOME) with a final separator; empty when unknown.
std::u16string GetLocalAppDataFolder();
// The per-user temporary folder (see platform::UserTempFolder) with a final separator; empty
// when it cannot be had.
std::u16string GetTempFolder();

}  // namespace sarnovel
