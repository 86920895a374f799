// Whom the program trusts for code it loads or runs: a file, and every folder from its own up
// to the folder the program was installed in, owned by root or by us and writable by nobody
// else (no group or other write bit). Anyone else who could write one of them could put their
// code in its place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace sarnovel::platform {

// Owned by root or by the effective user, and no group or other write bit.
bool IsTrustedEntry(const struct stat& st);
// The same, with one more owner: the system account that keeps some files up to date (the
// ClamAV database's "clamav").
bool IsTrustedEntry(const struct stat& st, std::optional<uid_t> keeper);

struct TrustVerdict {
  bool trusted = false;
  bool missing = false;  // the file (or a folder on its way) does not exist
  bool foreign = false;  // refused for its owner, not for its mode
  std::string entry;     // the file or folder that failed the check
  uid_t owner = 0;
  mode_t mode = 0;
  // One line naming the entry, its owner and mode, and what is wrong with it.
  std::string Describe() const;
};

// Checks the regular file `path` (links followed) and every folder from its own up to `top`
// (inclusive; when `top` is no ancestor, only the file's own folder). A file reached through a
// link also needs trusted folders where the link leads: its own and every one above it that is
// not also above `top` (or above the file's folder when `top` is no ancestor).
TrustVerdict CheckTrustedFile(const std::string& path, const std::string& top,
                              std::optional<uid_t> keeper = std::nullopt);

// The same with the program folder as `top`.
TrustVerdict CheckProgramFile(const std::string& path);

}  // namespace sarnovel::platform
