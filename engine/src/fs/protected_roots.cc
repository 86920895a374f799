/*
 * Decides whether a path belongs to folders that scans should spare. The system root and the home
 * are made canonical, and each one's own flavour picks its rules, so the two may differ. Fixed
 * folder names are joined to the system root once per ProtectedRoots object, while a POSIX home is
 * kept apart because its dot folders are recognised by pattern rather than by name. Every folder
 * test here folds case, even on POSIX paths.
 */
#include "engine/src/fs/protected_roots.h"

#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"

namespace sarnovel::engine {
namespace {

constexpr std::u16string_view kWindowsSystemFolders[] = {u"Program Files", u"Program Files (x86)", u"Windows",
                                                         u"ProgramData", u"$Recycle.Bin"};
// Names are relative so that they can hang below any root: "/srv/root" gives "/srv/root/etc".
constexpr std::u16string_view kPosixSystemFolders[] = {u"proc",  u"sys",   u"dev", u"run",     u"boot",
                                                       u"usr",   u"etc",   u"bin", u"sbin",    u"lib",
                                                       u"lib32", u"lib64", u"opt", u"var/lib", u"snap"};

std::vector<std::u16string> SystemFolders(std::u16string_view system_root) {
  std::vector<std::u16string> roots;
  const std::u16string s = CanonicalPath(system_root);
  if (IsPosixPath(s)) {
    for (const auto folder : kPosixSystemFolders) roots.push_back(JoinPath(s, folder));
  } else {
    for (const auto folder : kWindowsSystemFolders) roots.push_back(JoinPath(s, folder));
  }
  return roots;
}

}  // namespace

ProtectedRoots::ProtectedRoots(std::u16string_view system_root, std::u16string_view user_home)
    : roots_(SystemFolders(system_root)) {
  const std::u16string h = CanonicalPath(user_home);
  if (IsPosixPath(h)) {
    dot_folder_home_ = h;
  } else {
    roots_.push_back(h + u"\\AppData");
  }
}

// The argument must already be canonical, since offsets into it are compared with the canonical
// home.
bool ProtectedRoots::CoversCanonical(std::u16string_view p) const {
  for (const auto& root : roots_) {
    if (IsPathUnder(p, root, CaseRule::kFold)) return true;
  }
  if (!dot_folder_home_.empty() && IsPathUnder(p, dot_folder_home_, CaseRule::kFold)) {
    // With home "/home/ann" the size is 9, so index 10 is the first unit of the child's name: '.'
    // in "/home/ann/.cache", 'D' in "/home/ann/Documents/.hidden". The home itself ends before
    // that index and is not covered.
    size_t at = dot_folder_home_.size();
    if (at > 1) ++at;  // past the separator that follows the home ("/" as home has its own)
    return at < p.size() && p[at] == u'.';
  }
  return false;
}

bool ProtectedRoots::Covers(std::u16string_view path) const { return CoversCanonical(CanonicalPath(path)); }

// The folder list is rebuilt on each call; for many paths a ProtectedRoots object builds it once.
bool IsInProtectedSystemFolder(std::u16string_view canonical, std::u16string_view system_root) {
  for (const auto& root : SystemFolders(system_root)) {
    if (IsPathUnder(canonical, root, CaseRule::kFold)) return true;
  }
  return false;
}

bool IsUnderProtectedRoot(const char16_t* path, const char16_t* system_root, const char16_t* user_home) {
  // This must come first, because a string view cannot be built from a null pointer.
  if (path == nullptr || system_root == nullptr || user_home == nullptr) return false;
  return ProtectedRoots(system_root, user_home).Covers(path);
}

// Both separators split here whatever the flavour, unlike in LastPathComponent, so
// "/a\pagefile.sys" also counts as a system file.
bool IsSystemFile(std::u16string_view path) {
  size_t start = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == u'\\' || path[i - 1] == u'/') {
      start = i;
      break;
    }
  }
  const std::u16string_view name = path.substr(start);
  return EqualsFoldAscii(name, u"hiberfil.sys") || EqualsFoldAscii(name, u"swapfile.sys") ||
         EqualsFoldAscii(name, u"pagefile.sys");
}

}  // namespace sarnovel::engine
