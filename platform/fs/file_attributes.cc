/*
 * Turns an lstat result into a Windows attribute mask; the path form runs the lstat and passes on
 * the last component for the hidden rule.
 */
#include "platform/fs/file_attributes.h"

#include "platform/fs/directory.h"
#include "platform/os/win_error.h"

namespace sarnovel::platform {

uint32_t AttributesFromStat(const struct stat& st, std::string_view name, HiddenRule hidden) {
  uint32_t attributes = 0;
  if (S_ISLNK(st.st_mode)) attributes |= kFileAttributeReparsePoint;
  if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kFileAttributeReadOnly;
  if (hidden == HiddenRule::kDotName && !name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= kFileAttributeHidden;
  }
  // Normal stands only alone: a writable regular file gives 0x80, a read-only folder 0x11.
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

uint32_t GetFileAttributesOf(std::string_view path, HiddenRule hidden) {
  struct stat st;
  const int err = LstatPath(path, &st);
  if (err != 0) {
    SetLastError(WinErrorForPath(err, path));
    return kInvalidFileAttributes;
  }
  // With its slash kept, "a/.x/" would yield an empty name and miss the hidden bit; "/" stays
  // whole.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  return AttributesFromStat(st, slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1), hidden);
}

}  // namespace sarnovel::platform
