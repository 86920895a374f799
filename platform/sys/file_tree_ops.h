// Copy, move and delete of files and folder trees: the stand-in for the shell's silent file
// operation (no dialogs, "yes to all", missing destination folders created).
//
// Names are taken literally: nothing expands wildcards. Nothing follows a symbolic link: a
// link met in a tree (or given as the source) is copied, moved or removed as the link itself,
// and every descent goes through openat(O_NOFOLLOW | O_DIRECTORY) on the parent's descriptor,
// so a link swapped in during the walk cannot lead outside the tree. FIFOs, sockets and device
// nodes are not copied; a copy that had to leave one out reports failure, and a move across
// devices then keeps its source.
// Paths are UTF-8 bytes. Each operation returns 0 or a Windows error number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sarnovel::platform {

// Creates the folder and its missing parents (mkdir -p) with `mode`. An existing entry that is
// not a folder gives already-exists (183); a missing or non-folder parent, path-not-found (3).
uint32_t CreateFolderChain(const std::string& path, mode_t mode);

// Removes a file, a link or a whole folder tree permanently. The root folder is refused.
uint32_t DeleteTree(const std::string& path);

// Deletes what lies below `folder` (the caller's folder itself stays): files, links and other
// entries of every level, links removed as links and never entered; subfolders are emptied
// and, with `remove_subfolders`, removed. A non-empty `pattern` (fnmatch, exact case) takes
// only the direct entries of `folder` whose names match; a matching subfolder is emptied
// completely. Single failures are passed over, so the caller learns of leftovers only by
// looking.
void DeleteFolderContents(const std::string& folder, const std::string& pattern, bool remove_subfolders);

// Copies `from` to `to`. When `to` is an existing folder the copy goes inside it under the
// source's name; otherwise `to` is the new name and its missing parent folders are created.
// An existing target file is overwritten and an existing target folder is merged into, unless
// `rename_on_collision` asks for a free name ("name - Copy.ext", "name - Copy (2).ext" ...).
// Copying a folder into itself, or a file onto itself without renaming, is refused.
uint32_t CopyTree(const std::string& from, const std::string& to, bool rename_on_collision);

// Moves `from` to `to` with the destination rules of CopyTree: a rename where possible,
// else a copy followed by the removal of the source once everything was copied.
uint32_t MoveTree(const std::string& from, const std::string& to, bool rename_on_collision);

}  // namespace sarnovel::platform
