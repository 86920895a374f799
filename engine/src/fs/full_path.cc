/*
 * Turns path texts into absolute, canonical and file-system forms. FullPath does the lexical work,
 * and CanonicalPath, ToExtendedLengthPath and ContainingFolder build on its result.
 * ResolveFileSystemPath asks realpath first and falls back on UnresolvedPath; AbsoluteScanRoot and
 * CanonicalFileSystemPath end there for the texts they resolve. Relative texts depend on the
 * process's current folder at the time of the call, so a chdir between two calls changes the
 * answer.
 */
#include "engine/src/fs/full_path.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "engine/src/fs/path_text.h"
#include "platform/fs/scan_root.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

constexpr size_t kLongPathThreshold = 248;

// Where the kernel takes a POSIX or relative text (links and ".." followed in the order written,
// so "link/.." is the link target's parent); nullopt when realpath fails.
std::optional<std::u16string> KernelResolved(std::u16string_view path) {
  const std::string resolved = platform::ResolvedScanRoot(platform::Utf16ToUtf8Lossless(path));
  if (resolved.empty()) return std::nullopt;
  return platform::Utf8ToUtf16Lossless(resolved);
}

// A ".." component, between '/' separators.
bool HasParentStep(std::u16string_view path) {
  for (size_t begin = 0; begin <= path.size();) {
    size_t end = path.find(u'/', begin);
    if (end == std::u16string_view::npos) end = path.size();
    if (path.substr(begin, end - begin) == u"..") return true;
    begin = end + 1;
  }
  return false;
}

std::optional<std::u16string> CurrentFolder() {
  // getcwd with a null buffer allocates one with malloc, hence the deleter.
  std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
  if (!cwd) return std::nullopt;
  return platform::Utf8ToUtf16Lossless(cwd.get());
}

}  // namespace

std::optional<std::u16string> FullPath(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  if (IsPosixPath(path)) return platform::NormalizePathComponents(u"/", path.substr(1), true);
  // Has to come before the UNC test, which the two leading backslashes would also pass.
  if (StartsWithFoldAscii(path, u"\\\\?\\")) return std::u16string(path);
  const bool unc = path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1]);
  if (unc) {
    // \\server\share stays the root; what follows is resolved below it.
    size_t end = path.size();
    size_t seen = 0;
    // Finds the separator that ends the share name. In "\\srv\share\x\..\y" that is index 11, so
    // the root becomes "\\srv\share\" and "x\..\y" is normalized to "y".
    for (size_t k = 2; k < path.size(); ++k) {
      if (IsWindowsSeparator(path[k]) && ++seen == 2) {
        end = k;
        break;
      }
    }
    std::u16string root(u"\\\\");
    for (size_t k = 2; k < end; ++k) root.push_back(IsWindowsSeparator(path[k]) ? u'\\' : path[k]);
    if (end >= path.size()) return root;
    root.push_back(u'\\');
    return platform::NormalizePathComponents(std::move(root), path.substr(end + 1), false);
  }
  if (path.size() >= 3 && path[1] == u':' && IsWindowsSeparator(path[2])) {
    std::u16string root(path.substr(0, 2));
    root.push_back(u'\\');
    return platform::NormalizePathComponents(std::move(root), path.substr(3), false);
  }
  if (IsWindowsSeparator(path[0]) || (path.size() >= 2 && path[1] == u':')) return std::nullopt;  // needs a drive
  const auto cwd = CurrentFolder();
  // A POSIX current folder sends the call below into the first branch, so the recursion goes one
  // level deep.
  if (!cwd || !IsPosixPath(*cwd)) return std::nullopt;
  return FullPath(JoinPath(*cwd, path));
}

std::u16string CanonicalPath(std::u16string_view path) {
  std::u16string text = FullPath(path).value_or(std::u16string(path));
  if (IsPosixPath(text)) {
    while (text.size() > 1 && text.back() == u'/') text.pop_back();
    return text;
  }
  // The longer prefix is tried first because "\\?\" matches it too and would leave
  // "UNC\srv\share". The trimming below stops at three units so that "C:\" keeps its separator.
  if (text.size() >= 8 && StartsWithFoldAscii(text, u"\\\\?\\UNC\\")) {
    text.replace(0, 8, u"\\\\");
  } else if (text.size() >= 4 && StartsWithFoldAscii(text, u"\\\\?\\")) {
    text.erase(0, 4);
  }
  while (text.size() > 3 && IsWindowsSeparator(text.back())) text.pop_back();
  return text;
}

std::u16string ToExtendedLengthPath(std::u16string_view path) {
  if (path.size() < kLongPathThreshold || IsPosixPath(path)) return std::u16string(path);
  if (StartsWithFoldAscii(path, u"\\\\?\\")) return std::u16string(path);
  const auto full = FullPath(path);
  // When the full path fails or is longer than 32767 units, the text as given gets the prefix
  // instead.
  std::u16string text = full && full->size() <= 32767 ? *full : std::u16string(path);
  // A long relative text has become a POSIX path by now and takes no prefix.
  if (IsPosixPath(text)) return text;
  if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') return u"\\\\?\\UNC\\" + text.substr(2);
  return u"\\\\?\\" + text;
}

std::optional<std::u16string> ContainingFolder(std::u16string_view path) {
  auto full = FullPath(path);
  if (!full) return std::nullopt;
  std::u16string& text = *full;
  const bool posix = IsPosixPath(text);
  const auto is_sep = [&](char16_t c) { return posix ? c == u'/' : IsWindowsSeparator(c); };
  // Trailing separators go first, so the folder of "C:\dir\" is "C:\". The root's own separator
  // stays, which makes "/" and "C:\" their own folders.
  while (!text.empty() && is_sep(text.back()) &&
         !(posix ? text.size() == 1 : ((text.size() == 2 || text.size() == 3) && text[1] == u':'))) {
    text.pop_back();
  }
  size_t p = std::u16string::npos;
  for (size_t i = text.size(); i > 0; --i) {
    if (is_sep(text[i - 1])) {
      p = i - 1;
      break;
    }
  }
  if (p == std::u16string::npos) return std::u16string();
  // Keeps the separator only where it belongs to the root: "C:\a.txt" has p 2 and keeps 3 units,
  // "/a" has p 0 and keeps 1, "/dir/x" has p 4 and keeps "/dir".
  const size_t keep = (!posix && p == 2 && text[1] == u':') ? 3 : p == 0 ? 1 : p;
  return text.substr(0, keep);
}

bool IsInSameDirectory(std::u16string_view path, std::u16string_view other) {
  const auto a = ContainingFolder(path);
  const auto b = ContainingFolder(other);
  if (!a || !b) return false;
  if (IsPosixPath(*a) && IsPosixPath(*b)) return *a == *b;
  return EqualsFoldAscii(*a, *b);
}

std::optional<std::u16string> AbsoluteScanRoot(std::u16string_view root) {
  const bool rooted = !root.empty() && (IsWindowsSeparator(root[0]) || (root.size() >= 2 && root[1] == u':'));
  if (rooted || root.empty()) return std::u16string(root);
  // Called only for its failure: the text is relative and not empty here, so it fails just when
  // the current folder cannot be used.
  if (!FullPath(root)) return std::nullopt;
  return ResolveFileSystemPath(root).text;
}

std::u16string UnresolvedPath(std::u16string_view path) {
  if (!HasParentStep(path)) return CanonicalPath(path);
  if (IsPosixPath(path)) return std::u16string(path);
  const auto cwd = CurrentFolder();
  return cwd ? JoinPath(*cwd, path) : std::u16string(path);
}

FileSystemPath ResolveFileSystemPath(std::u16string_view path) {
  // The text as given: the lexical form would drop "link/.." before the link is followed.
  if (auto resolved = KernelResolved(path)) return {std::move(*resolved), FileSystemPath::Form::kReal};
  // Asks the same question as UnresolvedPath, so kUnresolved marks exactly the texts whose ".."
  // was kept.
  return {UnresolvedPath(path),
          HasParentStep(path) ? FileSystemPath::Form::kUnresolved : FileSystemPath::Form::kLexical};
}

std::u16string CanonicalFileSystemPath(std::u16string_view path) {
  // The canonical form only tells the flavour here. The original text is what gets resolved, since
  // "link/../x" has already lost its link in the canonical one.
  std::u16string canonical = CanonicalPath(path);
  if (!IsPosixPath(canonical)) return canonical;
  return ResolveFileSystemPath(path).text;
}

}  // namespace sarnovel::engine
