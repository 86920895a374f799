/*
 * Fills a FileIdentity from a single statx call, so its fields come from one look at the file; a
 * path that is empty or cannot be read gives the default identity.
 */
#include "app/report/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/fs/file_attributes.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel {

FileIdentity ReadFileIdentity(std::u16string_view path) {
  FileIdentity identity;
  if (path.empty()) return identity;
  const std::string file = platform::Utf16ToUtf8Lossless(path);
  struct statx stx {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &stx) != 0) {
    return identity;
  }
  struct stat st {};
  st.st_mode = stx.stx_mode;
  // Only the last part of the path goes to AttributesFromStat as the name: "/c/a.txt" gives
  // "a.txt", and a path without a slash is passed whole.
  size_t slash = file.rfind('/');
  identity.attributes =
      platform::AttributesFromStat(st, slash == std::string::npos ? file : std::string_view(file).substr(slash + 1));
  identity.size = stx.stx_size;
  // statx can succeed and still leave out the birth time; the mask tells.
  if (stx.stx_mask & STATX_BTIME) {
    identity.creation_time = platform::FileTimeFromTimespec(
        timespec{static_cast<time_t>(stx.stx_btime.tv_sec), static_cast<long>(stx.stx_btime.tv_nsec)});
  }
  identity.last_write_time = platform::FileTimeFromTimespec(
      timespec{static_cast<time_t>(stx.stx_mtime.tv_sec), static_cast<long>(stx.stx_mtime.tv_nsec)});
  identity.exists = true;
  return identity;
}

}  // namespace sarnovel
