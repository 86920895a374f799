// Whom the program trusts for code it loads or runs: a file, and every folder from its own up
// to the folder the program was installed in, owned by root or by us and writable by nobody
// else (no group or other write bit). Anyone else who could write one of them could put their
// code in its place.
//
// The check is one walk by descriptor: each folder and the file are opened relative to the
// folder judged before them, without following links, and judged by fstat of what was opened;
// a link is read from its judged folder and where it leads is walked the same way. The caller
// then uses the descriptor, never the path again, so nobody can change the entry between the
// check and its use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

// Owned by root or by the effective user, and no group or other write bit.
bool IsTrustedEntry(const struct stat& st);
// The same, with one more owner: the system account that keeps some files up to date (the
// ClamAV database's "clamav").
bool IsTrustedEntry(const struct stat& st, std::optional<uid_t> keeper);

struct TrustVerdict {
  bool trusted = false;
  bool missing = false;         // the file, or a folder on its way, does not exist
  bool missing_folder = false;  // a folder on the way is missing or is no folder
  bool foreign = false;         // refused for its owner, not for its mode
  bool wrong_kind = false;      // no regular file where the file is, no folder where a folder is
  int error = 0;                // an entry that could not be opened for another reason (errno)
  std::string entry;            // the file or folder that failed the check
  uid_t owner = 0;
  mode_t mode = 0;
  // The owner's account name with its number ("clamav (105)"), the number alone without one.
  std::string OwnerName() const;
  // The permission bits in octal ("0775").
  std::string ModeText() const;
  // One line naming the entry, its owner and mode, and what is wrong with it (for the wrong kind,
  // the kind found in its place: "is a FIFO, not a folder").
  std::string Describe() const;
};

// Opens the regular file `path` (absolute) when it and every folder from its own up to `top`
// (inclusive; when `top` is no ancestor, only the file's own folder) pass the rule; `fd` then
// holds it, read-only and close-on-exec. `top` is opened by its path and nothing above it is
// judged. A link met on the way needs its folder to pass, and where it leads is judged the
// same way, apart from folders above `top` (or above the file's folder).
TrustVerdict OpenTrustedFile(const std::string& path, const std::string& top, UniqueFd* fd,
                             std::optional<uid_t> keeper = std::nullopt);

// The folder `path` itself, opened by its path and judged (nothing above it); `fd` is an
// O_PATH descriptor to open its files from.
TrustVerdict OpenTrustedFolder(const std::string& path, UniqueFd* fd, std::optional<uid_t> keeper = std::nullopt);

// The file `name` of a folder opened by OpenTrustedFolder (`folder` is its path, for the
// diagnostic and for the folders above it, which are not judged).
TrustVerdict OpenTrustedFileAt(int folder_fd, const std::string& folder, const std::string& name, UniqueFd* fd,
                               std::optional<uid_t> keeper = std::nullopt);

// OpenTrustedFile without keeping the descriptor: for a verdict only, never before a use by path.
TrustVerdict CheckTrustedFile(const std::string& path, const std::string& top,
                              std::optional<uid_t> keeper = std::nullopt);

// The same with the program folder as `top`.
TrustVerdict CheckProgramFile(const std::string& path);
TrustVerdict OpenProgramFile(const std::string& path, UniqueFd* fd);

// "/proc/self/fd/N": a name that reaches exactly the open file (dlopen, exec, a reopen).
std::string DescriptorPath(int fd);

// Called with the path once a file or folder was judged and opened, before the caller uses it;
// tests change the entry there to show that what is used is what was judged. Null: nothing.
void SetTrustedOpenSeamForTesting(std::function<void(const std::string& path)> seam);

}  // namespace sarnovel::platform
