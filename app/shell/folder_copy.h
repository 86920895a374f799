// Folder steps of the identity migration: making sure a folder is there, and copying a
// settings tree without overwriting anything.
//
// Nothing follows a symbolic link: a link in the source tree, or one put in place of a folder
// while the copy runs, stops the copy with access denied (5), since every descent goes through
// openat(O_NOFOLLOW | O_DIRECTORY) on the parent's descriptor. FIFOs, sockets and device nodes
// in the source stop it the same way. Paths are wide texts (lossless UTF-16 of the bytes);
// results are Windows error numbers.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::shell {

// 0 when `path` is a plain folder, creating it (one level, 0700) when it is missing; 5 when
// something else is there (a file, a link); another error number when it cannot be looked at
// or created (3 when its parent is missing).
uint32_t EnsureDirectory(const std::u16string& path);

// Copies the tree of `source` into `destination` (created 0700 when missing, as are its
// folders), `depth` levels below the start (callers pass 0). A missing source copies nothing
// and gives 0. Entries are taken in the platform's listing order. A file whose name already
// exists in the destination keeps the existing file; an existing folder or link of that name
// gives 5. Each file is written to a temporary beside its final name, flushed, and linked in
// place without replacing anything, so a copy broken off leaves no short file under the final
// name; temporaries an earlier broken-off run left behind are removed. Copied files keep their
// permission bits. More than 64 levels give 161; the first failure stops the copy, and what
// was copied before stays.
uint32_t CopyFolderTree(const std::u16string& source, const std::u16string& destination, int depth);

// Whether `name` is the name of a temporary of CopyFolderTree.
bool IsCopyTemporaryName(const std::string& name);

}  // namespace sarnovel::shell
