// Full, canonical and platform forms of a path.
//
// The full path is lexical on both flavours: made absolute, ".", ".." and repeated separators
// resolved, no symbolic link looked at. Only CanonicalFileSystemPath asks the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarnovel::engine {

// POSIX paths, and relative texts (resolved against the current folder as POSIX paths): the
// lexical absolute form. Windows drive and UNC paths: the lexical form with '\' separators.
// "\\?\" paths come back unchanged. Fails for an empty text and for Windows texts that need a
// current drive ("\x", "C:x").
std::optional<std::u16string> FullPath(std::u16string_view path);

// The form used to compare roots: the full path (or the text itself when that fails) without
// a "\\?\" prefix and without trailing separators past the root.
std::u16string CanonicalPath(std::u16string_view path);

// The form handed to the file system: POSIX paths unchanged; Windows paths of 248 units or
// more in the "\\?\" or "\\?\UNC\" form.
std::u16string ToExtendedLengthPath(std::u16string_view path);

// The folder that holds path (full path first); nullopt when the full path fails.
std::optional<std::u16string> ContainingFolder(std::u16string_view path);

// sn_is_in_same_directory: equal containing folders (exact on POSIX paths).
bool IsInSameDirectory(std::u16string_view path, std::u16string_view other);

// A scan root as the scans take it: a relative text (no leading separator, no drive) made
// absolute against the current folder as a POSIX path, where the kernel resolves it (its full
// path when it cannot be resolved); every other text unchanged. nullopt when the current folder
// cannot be had.
std::optional<std::u16string> AbsoluteScanRoot(std::u16string_view root);

// A scan root, the user home or the system root as the scans use it: a POSIX text resolved once
// with realpath as given (no symlinked ancestor is left, and ".." after a link leaves the link's
// target), the rest (or a text realpath fails on) as CanonicalPath gives it.
std::u16string CanonicalFileSystemPath(std::u16string_view path);

}  // namespace sarnovel::engine
