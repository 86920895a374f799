// Path operations that look at the file system or the current folder: splitting a path into
// its parts and building sibling names.
#pragma once

#include <string>

namespace sarnovel {

// Empty for an existing folder, else FindPathExtension.
std::u16string GetExtensionOfPath(const std::u16string& path);

// The folder part, closed with a separator: an existing folder or a text of at most three
// units is returned as given (separators normalised); "C:/a/b.txt" -> "C:\a\",
// "/a/b.txt" -> "/a/". Empty when there is no file part to remove.
std::u16string GetDirectoryOfPath(const std::u16string& path);

// Splits the full path of `path` (an existing folder splits with an empty name). Windows
// texts: "C:\a\b\c.txt" -> drive "C:\", directory "a\b\", name "c", extension ".txt", last
// folder "b", folder "C:\a\b\"; a UNC path keeps "\\server\share\" in its directory. POSIX
// paths have no drive, and their directory keeps its leading '/' so that the folder is
// absolute: "/a/b/c.txt" -> directory and folder "/a/b/". False (all outputs empty) when the
// full path fails or a part is too long (directory, name or extension of 256 units or more).
bool SplitPath(const std::u16string& path, std::u16string& drive, std::u16string& directory, std::u16string& name,
               std::u16string& extension, std::u16string& last_folder, std::u16string& folder);

// SplitPath's folder + name + `extension` (which brings its own dot); empty on failure.
std::u16string ReplaceExtension(const std::u16string& path, const std::u16string& extension);

// The path of a sibling whose stem gets `addition` in front (kind 0), behind (kind 1) or on
// both sides (kind 2), extension kept, every '\' turned into '/'. False with `out` set to
// "PathAppendName->" + the reason for any other kind or when the path cannot be made absolute.
bool PathAppendName(const std::u16string& path, const std::u16string& addition, int kind, std::u16string& out);

}  // namespace sarnovel
