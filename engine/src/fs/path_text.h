// The engine's path vocabulary as pure string functions.
//
// Two flavours: a path that begins with '/' is a POSIX path (only '/' separates, root length 1,
// identity comparisons exact); every other text keeps the Windows rules ('\' and '/' both
// separate, drive letters, UNC, "\\?\", ASCII case folding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/ascii_case.h"
#include "platform/text/path_text.h"

namespace sarnovel::engine {

using platform::IsPosixPath;
using platform::IsWindowsSeparator;

// '/' on a POSIX path; '\' or '/' otherwise.
inline bool IsSeparatorIn(std::u16string_view path, char16_t c) { return platform::IsPathSeparator(path, c); }

using platform::AsciiToLower;

// Equality under ASCII case folding ('A'..'Z' only).
bool EqualsFoldAscii(std::u16string_view a, std::u16string_view b);
bool StartsWithFoldAscii(std::u16string_view text, std::u16string_view prefix);

// Number of units of the root part; 0 for relative paths. POSIX paths: 1.
size_t RootLength(std::u16string_view path);

// The units after the last separator; the whole text when there is none.
std::u16string_view LastPathComponent(std::u16string_view path);

// Lower-cased extension of the last component, dot included ("" when there is no dot).
std::u16string LowerExtension(std::u16string_view path);

// first and second joined by one separator ('/' for a POSIX first, '\' otherwise) unless first
// is empty or already ends with a separator.
std::u16string JoinPath(std::u16string_view first, std::u16string_view second);

enum class CaseRule {
  kByFlavour,  // exact on POSIX paths (identity), ASCII folding otherwise
  kFold,       // ASCII folding always (protective tests)
};

// True when path equals root or lies below it; the root's trailing separators are ignored.
bool IsPathUnder(std::u16string_view path, std::u16string_view root, CaseRule rule = CaseRule::kByFlavour);

// sn_path_combine: part when it is rooted, else base (trailing separators removed) and part
// joined by one separator.
std::u16string CombinePath(std::u16string_view base, std::u16string_view part);

// sn_expand_junk_path: "{UserHome}" replaced first, then "{Root}", both case-sensitive.
std::u16string ExpandJunkPath(std::u16string_view path_template, std::u16string_view user_home,
                              std::u16string_view root);

}  // namespace sarnovel::engine
