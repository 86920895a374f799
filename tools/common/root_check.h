// The scan roots a tool was given, checked before it scans: each root that cannot be scanned, or
// that the engine's root filter would drop, gets one line on standard error naming it and the
// reason, instead of a scan that quietly finds nothing there.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sarnovel::tools {

struct CheckedRoots {
  std::vector<std::string> kept;      // the usable roots as given, in the order given
  std::vector<std::string> resolved;  // their real paths, in the same order
  bool dropped = false;               // some root could not be scanned (a nested one is not counted:
                                      // the root it lies in covers it)
  bool short_of_descriptors = false;  // some root could not be opened for want of a descriptor: the
                                      // scan fails as one short of them does
};

// Why `root` cannot be scanned ("no such file or directory", "not a folder", "cannot be read:
// permission denied", "a pseudo file system, which scans do not enter"); empty when it can, with
// its real path in *resolved.
std::string RootProblem(const std::string& root, std::string* resolved);

// Checks every root with RootProblem, then drops a root that is or lies inside another kept one,
// as the engine does (shorter real paths first). Writes "<tool>: <root>: <reason>" on `err` for
// each root that cannot be scanned, "<tool>: note: <root>: <reason>" for one covered by another,
// and "<tool>: no folder left to scan" when none is left (unless a root wanted a descriptor: the
// caller then fails the scan with SayRootsShortOfDescriptors); a root is written as Printable
// writes it.
CheckedRoots CheckScanRoots(const char* tool, const std::vector<std::string>& roots, std::FILE* err);

// Writes "<tool>: note: <root>: a protected folder, which --protect leaves alone" for each kept
// root of `checked` that `is_protected` holds for, asked with its real path: a scan that protects
// reports nothing under it. A root that only holds protected folders (the home, "/") is scanned.
void SayProtectedRoots(const char* tool, const CheckedRoots& checked,
                       const std::function<bool(const std::string& real_path)>& is_protected, std::FILE* err);

// Junk mode scans the folders its rules file names, so a folder given to it would be silently
// ignored: the message that refuses it.
std::string JunkModeTakesNoFolder(const std::string& folder);

// Why the regular file at `path` (a link followed) cannot be read; empty when it can. Judged by
// its kind and modes, never by opening it: the engine's walk then judges the file it reads.
std::string ReadableFileProblem(const std::string& path);

// The rules file that ships in package/ beside the program; empty when the program cannot find
// its own folder (no /proc), never one of the working folder's, which anyone could have put there.
std::string DefaultRulesFile();
// What a junk scan without --rules says then, as the window does.
inline constexpr char kNoOwnFolderForRules[] =
    "it cannot find its own folder (is /proc mounted?), so it has no rules file: name one with --rules FILE";
// What a virus scan says when the program cannot find its own folder (no /proc), as the window
// does: its worker is started, and its engine loaded, through /proc.
inline constexpr char kNoOwnFolder[] = "it cannot find its own folder (is /proc mounted?)";

}  // namespace sarnovel::tools
