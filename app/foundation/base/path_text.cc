/*
 * Works on path texts alone, without touching the disk, and treats each text by its flavour: POSIX
 * if IsPosixPath says so, otherwise Windows. The flavour is worked out again in every function
 * that needs it, so no state passes between calls. The in-place editors build on one another:
 * NormalizePathForCompare normalises, folds case and drops a final separator, and IsSamePath
 * compares two such copies. Joining and the resolving of dot components are left to the platform
 * helpers, while ResolveAbsoluteLexically decides which leading part is the root.
 */
#include "app/foundation/base/path_text.h"

#include "platform/text/ascii_case.h"
#include "platform/text/path_text.h"

namespace sarnovel {
namespace {

bool IsWinSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasUncPrefix(std::u16string_view p) { return p.size() >= 3 && p[0] == u'\\' && p[1] == u'\\'; }

}  // namespace

bool IsPosixPath(std::u16string_view path) { return platform::IsPosixPath(path); }

bool IsPathSeparator(std::u16string_view path, char16_t c) { return platform::IsPathSeparator(path, c); }

void NormalizePathSeparators(std::u16string& path) {
  if (IsPosixPath(path)) return;
  for (size_t i = HasUncPrefix(path) ? 2 : 0; i < path.size(); ++i) {
    if (path[i] == u'/') path[i] = u'\\';
  }
}

std::u16string ToForwardSlashes(std::u16string_view path) {
  std::u16string out(path);
  if (IsPosixPath(out)) return out;
  for (size_t i = HasUncPrefix(out) ? 2 : 0; i < out.size(); ++i) {
    if (out[i] == u'\\') out[i] = u'/';
  }
  return out;
}

std::u16string RemoveTrailingSeparator(std::u16string& path) {
  // The root "/" is exempt, since emptying it would lose both the path and its flavour. At most
  // one separator goes, so "C:\a\\" becomes "C:\a\".
  if (!path.empty() && IsPathSeparator(path, path.back()) && path != u"/") path.pop_back();
  return path;
}

void NormalizePathForCompare(std::u16string& path) {
  NormalizePathSeparators(path);
  if (!IsPosixPath(path)) {
    for (char16_t& c : path) c = platform::AsciiToLower(c);
  }
  RemoveTrailingSeparator(path);
}

std::u16string NormalizedPathForCompare(std::u16string_view path) {
  std::u16string copy(path);
  NormalizePathForCompare(copy);
  return copy;
}

bool IsSamePath(std::u16string_view a, std::u16string_view b) {
  // Two empty texts do not count as the same path, so an unknown path never matches another
  // unknown one.
  if (a.empty() || b.empty()) return false;
  return NormalizedPathForCompare(a) == NormalizedPathForCompare(b);
}

void AppendPathSeparator(std::u16string& path) {
  if (!path.empty() && !IsWinSep(path.back())) path.push_back(u'/');
}

void EnsureTrailingBackslash(std::u16string& path) {
  // POSIX paths need their own branch because AppendPathSeparator also accepts a final backslash,
  // which is an ordinary character here: "/a\" must still gain a '/'.
  if (IsPosixPath(path)) {
    if (path.back() != u'/') path.push_back(u'/');
    return;
  }
  AppendPathSeparator(path);
  NormalizePathSeparators(path);
}

std::u16string GetFileNameOfPath(std::u16string_view path) {
  const bool posix = IsPosixPath(path);
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    const bool sep = posix ? c == u'/' : (IsWinSep(c) || c == u':');
    // A component starts only after a separator that is followed by something other than a
    // separator, so a final one stays with the name: in "C:\dir\" the start moves to 3 and the
    // last backslash leaves it there, giving "dir\".
    if (sep && i + 1 < path.size() && !IsPathSeparator(path, path[i + 1])) start = i + 1;
  }
  return std::u16string(path.substr(start));
}

std::u16string GetParentFolder(std::u16string_view path) {
  if (path.empty()) return {};
  std::u16string p(path);
  RemoveTrailingSeparator(p);
  size_t cut = p.rfind(u'/');
  if (!IsPosixPath(p)) {
    const size_t back = p.rfind(u'\\');
    if (back != std::u16string::npos) cut = back;
  }
  // A cut at 0 in a POSIX path keeps one unit, so "/x" gives "/" and not an empty text. The
  // separator at the cut is dropped here and put back by EnsureTrailingBackslash.
  if (cut != std::u16string::npos) p.resize(IsPosixPath(p) && cut == 0 ? 1 : cut);
  EnsureTrailingBackslash(p);
  return p;
}

std::u16string FindPathExtension(std::u16string_view path) {
  const bool posix = IsPosixPath(path);
  size_t dot = std::u16string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    // A blank or separator cancels the dot seen so far: "my file.tar gz" has no extension, and
    // neither has "/a.b/c". With several dots the last one wins.
    if (c == u' ' || (posix ? c == u'/' : IsWinSep(c)))
      dot = std::u16string_view::npos;
    else if (c == u'.')
      dot = i;
  }
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(dot));
}

bool RemoveFileSpec(std::u16string& path) {
  if (IsPosixPath(path)) {
    const size_t slash = path.rfind(u'/');
    const size_t cut = slash == 0 ? 1 : slash;
    if (cut >= path.size()) return false;
    path.resize(cut);
    return true;
  }
  size_t i = 0;
  // `kept` is the length that will remain. In "C:\a\b.txt" the drive and root set it to 3, then
  // the backslash at 4 sets it to 4, leaving "C:\a"; in "C:\a.txt" nothing follows the root, so 3
  // units stay.
  size_t kept = 0;
  if (i < path.size() && path[i] == u'\\') kept = ++i;
  if (i < path.size() && path[i] == u'\\') kept = ++i;
  while (i < path.size()) {
    if (path[i] == u'\\') {
      kept = i++;
    } else if (path[i] == u':') {
      kept = ++i;  // keep the drive, and the root separator after it
      if (i < path.size() && path[i] == u'\\') kept = ++i;
    } else {
      ++i;
    }
  }
  if (kept >= path.size()) return false;
  path.resize(kept);
  return true;
}

std::u16string JoinPathComponent(std::u16string_view folder, std::u16string_view name) {
  return platform::JoinPath(folder, name);
}

std::optional<std::u16string> ResolveAbsoluteLexically(std::u16string_view path) {
  if (IsPosixPath(path)) return platform::NormalizePathComponents(u"/", path.substr(1), true);
  // This test must come before the UNC one, which would otherwise take "?" for a server name.
  if (path.substr(0, 4) == u"\\\\?\\") return std::u16string(path);
  if (path.size() >= 3 && path[1] == u':' && IsWinSep(path[2])) {
    std::u16string root(path.substr(0, 2));
    root.push_back(u'\\');
    return platform::NormalizePathComponents(root, path.substr(3), false);
  }
  if (path.size() >= 3 && IsWinSep(path[0]) && IsWinSep(path[1])) {
    // \\server\share\ is the root of a UNC path.
    size_t i = 2;
    std::u16string root = u"\\\\";
    for (int part = 0; part < 2; ++part) {
      const size_t start = i;
      while (i < path.size() && !IsWinSep(path[i])) ++i;
      // Server and share must both be non-empty; "\\srv" runs out before its share and is refused.
      if (i == start) return std::nullopt;
      root += path.substr(start, i - start);
      root.push_back(u'\\');
      if (i < path.size()) ++i;
    }
    return platform::NormalizePathComponents(root, path.substr(i < path.size() ? i : path.size()), false);
  }
  return std::nullopt;
}

}  // namespace sarnovel
