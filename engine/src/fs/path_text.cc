/*
 * Works on path texts alone, without asking the file system. IsPosixPath picks between two sets of
 * rules: POSIX paths have a one-unit root and can compare exactly, while Windows forms have
 * several root shapes and ignore ASCII case. Case folding, joining and finding the last component
 * are passed on to the platform helpers.
 */
#include "engine/src/fs/path_text.h"

#include <algorithm>

namespace sarnovel::engine {
namespace {

constexpr std::u16string_view kExtendedUnc = u"\\\\?\\UNC\\";
constexpr std::u16string_view kExtended = u"\\\\?\\";

size_t FirstSeparator(std::u16string_view path, size_t from) {
  for (size_t i = from; i < path.size(); ++i) {
    if (IsWindowsSeparator(path[i])) return i;
  }
  return std::u16string_view::npos;
}

// Root of a Windows-form path, following the platform's rules for drives, UNC and "\\?\".
size_t WindowsRootLength(std::u16string_view p) {
  const size_t n = p.size();
  // Server and share both belong to the root, with the separator after them: "\\?\UNC\srv\share\x"
  // has a 11 and b 17, so the root is 18 units. Without that last separator the whole text is
  // root.
  if (n >= 8 && StartsWithFoldAscii(p, kExtendedUnc)) {
    const size_t a = FirstSeparator(p, 8);
    if (a == std::u16string_view::npos) return n;
    const size_t b = FirstSeparator(p, a + 1);
    return b == std::u16string_view::npos ? n : b + 1;
  }
  if (n >= 7 && StartsWithFoldAscii(p, kExtended) && p[5] == u':' && IsWindowsSeparator(p[6])) return 7;
  if (n < 2) return 0;
  if (p[0] == u'\\' && p[1] == u'\\') {
    const size_t a = FirstSeparator(p, 2);
    if (a == std::u16string_view::npos) return n;
    const size_t b = FirstSeparator(p, a + 1);
    return b == std::u16string_view::npos ? n : b + 1;
  }
  if (n >= 3 && p[1] == u':' && IsWindowsSeparator(p[2])) return 3;
  // Texts such as "C:x" and "\x" need a current drive or folder and count as having no root.
  return 0;
}

bool UnitsEqual(std::u16string_view a, std::u16string_view b, bool fold) {
  return fold ? EqualsFoldAscii(a, b) : a == b;
}

// Replaces every occurrence of `key` in one left-to-right pass.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view key, std::u16string_view value) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // The inserted value is not searched again. The key must not be empty, or i would stop moving
    // forward.
    if (text.compare(i, key.size(), key) == 0) {
      out.append(value);
      i += key.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace

bool EqualsFoldAscii(std::u16string_view a, std::u16string_view b) { return platform::EqualsIgnoringAsciiCase(a, b); }

bool StartsWithFoldAscii(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsFoldAscii(text.substr(0, prefix.size()), prefix);
}

size_t RootLength(std::u16string_view path) { return IsPosixPath(path) ? 1 : WindowsRootLength(path); }

std::u16string_view LastPathComponent(std::u16string_view path) { return platform::LastPathComponent(path); }

std::u16string LowerExtension(std::u16string_view path) {
  const std::u16string_view name = LastPathComponent(path);
  // The dot stays in the result, and a name whose only dot comes first, such as ".bashrc", is all
  // extension.
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  return platform::AsciiLowered(name.substr(dot));
}

std::u16string JoinPath(std::u16string_view first, std::u16string_view second) {
  return platform::JoinPath(first, second);
}

bool IsPathUnder(std::u16string_view path, std::u16string_view root, CaseRule rule) {
  size_t r = root.size();
  while (r > 1 && IsSeparatorIn(root, root[r - 1])) --r;
  if (path.size() < r) return false;
  // Case counts only when both paths are POSIX and the rule is not kFold.
  const bool fold = rule == CaseRule::kFold || !(IsPosixPath(path) && IsPosixPath(root));
  if (!UnitsEqual(path.substr(0, r), root.substr(0, r), fold)) return false;
  if (path.size() == r) return true;
  if (r > 0 && IsSeparatorIn(root, root[r - 1])) return true;  // a one-unit root such as "/"
  // The match must end at a component: with root "/home/ann", the path "/home/annex" has 'e' at
  // index 9 and is not under it.
  return IsSeparatorIn(root, path[r]);
}

std::u16string CombinePath(std::u16string_view base, std::u16string_view part) {
  if (IsPosixPath(base)) {
    if (IsPosixPath(part)) return std::u16string(part);
    size_t n = base.size();
    while (n > 1 && base[n - 1] == u'/') --n;
    return JoinPath(base.substr(0, n), part);
  }
  // A part with a drive or a leading separator replaces the base altogether.
  const bool rooted = (part.size() >= 2 && part[1] == u':') || (!part.empty() && IsWindowsSeparator(part[0]));
  if (rooted) return std::u16string(part);
  // Trims "C:\" to "C:", and the separator added below restores it. A base made of separators
  // alone is dropped.
  size_t n = base.size();
  while (n > 0 && IsWindowsSeparator(base[n - 1])) --n;
  if (n == 0) return std::u16string(part);
  std::u16string out(base.substr(0, n));
  out.push_back(u'\\');
  out.append(part);
  return out;
}

std::u16string ExpandJunkPath(std::u16string_view path_template, std::u16string_view user_home,
                              std::u16string_view root) {
  return ReplaceAll(ReplaceAll(path_template, u"{UserHome}", user_home), u"{Root}", root);
}

}  // namespace sarnovel::engine
