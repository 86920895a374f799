// The recycle bin on Linux: the freedesktop.org Trash.
//
// A file goes to the home trash ($XDG_DATA_HOME/Trash) when it lives on the same device,
// otherwise to the trash at the top of its own mount: $topdir/.Trash/$uid when $topdir/.Trash
// is a sticky folder and not a link, else $topdir/.Trash-$uid. Nothing is ever copied across
// devices. The .trashinfo file is created with O_EXCL before the rename and removed again if
// the rename fails.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::platform {

struct TrashResult {
  bool moved = false;
  uint32_t error = 0;      // Windows error number when not moved
  std::string trashed_as;  // path inside files/ when moved
};

// Moves the file or folder at `path` (absolute, file-name bytes) to the trash that serves it.
// A symbolic link is moved as the link itself, never followed.
TrashResult MoveToTrash(const std::string& path);

// The same for an entry reached through its parent's descriptor: the entry `name` of the folder
// open on `dirfd` is renamed from there, so a link swapped into the path after the caller opened
// that folder cannot redirect the move. `original_path` (absolute) is what the trash records.
TrashResult MoveToTrashAt(int dirfd, const std::string& name, const std::string& original_path);

// The home trash folder: $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash.
std::string HomeTrashFolder();

// Percent-encodes a path for the Path= key (every byte but unreserved characters and '/').
std::string EncodeTrashPath(const std::string& path);

}  // namespace sarnovel::platform
