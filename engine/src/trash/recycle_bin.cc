/*
 * Moves a regular file to the trash, or removes an empty folder, working on the name through its
 * parent's open descriptor; both public functions share one path and differ in whether a snapshot
 * must match.
 */
#include "engine/src/trash/recycle_bin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/src/fs/full_path.h"
#include "platform/text/utf.h"
#include "platform/trash/trash.h"

namespace sarnovel::engine {
namespace {

bool Move(std::u16string_view path, const std::optional<Snapshot>& snapshot) {
  if (snapshot && snapshot->size < 0) return false;
  RemovalTarget target;
  if (!CheckDeletePath(path, &target)) return false;
  struct stat st;
  if (::fstatat(target.parent.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (snapshot) {
    // A folder given with a snapshot does not reach the removal below; the regular-file check
    // refuses it.
    if (!StatMatchesSnapshot(st, *snapshot)) return false;
  } else if (S_ISDIR(st.st_mode)) {
    // unlinkat fails on a folder that has content, so none is emptied here.
    return ::unlinkat(target.parent.get(), target.name.c_str(), AT_REMOVEDIR) == 0;
  }
  if (!S_ISREG(st.st_mode)) return false;
  const auto full = FullPath(path);
  if (!full) return false;
  return platform::MoveToTrashAt(target.parent.get(), target.name, platform::Utf16ToUtf8Lossless(*full)).moved;
}

}  // namespace

bool MoveToRecycleBin(std::u16string_view path) { return Move(path, std::nullopt); }

bool MoveSnapshotToRecycleBin(std::u16string_view path, const Snapshot& snapshot) { return Move(path, snapshot); }

}  // namespace sarnovel::engine
