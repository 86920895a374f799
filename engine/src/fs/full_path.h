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
// absolute against the current folder as a POSIX path, where the kernel resolves it (as
// UnresolvedPath gives it when it cannot be resolved); every other text unchanged. nullopt when
// the current folder cannot be had.
std::optional<std::u16string> AbsoluteScanRoot(std::u16string_view root);

// A POSIX or relative text as the file system takes it.
struct FileSystemPath {
  enum class Form {
    kReal,        // realpath resolved it: no component is a link
    kLexical,     // realpath failed; the lexical form names what the kernel would
    kUnresolved,  // realpath failed and a ".." keeps the lexical form from naming it: as given
  };
  std::u16string text;
  Form form = Form::kReal;
};
FileSystemPath ResolveFileSystemPath(std::u16string_view path);

// A text realpath cannot resolve (missing, unreachable, or longer than realpath takes), made
// absolute: its lexical form names what the kernel would only without a ".." component (the
// walks follow no link); with one, dropping "link/.." lexically would land where the kernel does
// not, so the text keeps its components and stays as missing to every later open as it is now.
std::u16string UnresolvedPath(std::u16string_view path);

// A scan root, the user home or the system root as the scans use it: a POSIX text resolved once
// with realpath as given (no symlinked ancestor is left, and ".." after a link leaves the link's
// target), or as UnresolvedPath gives it when realpath fails; the rest as CanonicalPath gives it.
std::u16string CanonicalFileSystemPath(std::u16string_view path);

}  // namespace sarnovel::engine
