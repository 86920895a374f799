#include "platform/sys/trusted_file.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"

namespace sarnovel::platform {
namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `folder` lies above `path` (both without trailing slashes).
bool IsStrictAncestor(const std::string& folder, const std::string& path) {
  if (folder == "/") return path != "/";
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A verdict for `entry` from its stat; `regular` asks for a regular file, else a folder.
bool Judge(const std::string& entry, bool regular, std::optional<uid_t> keeper, TrustVerdict* verdict) {
  struct stat st;
  if (::stat(entry.c_str(), &st) != 0) {
    verdict->missing = errno == ENOENT || errno == ENOTDIR;
    verdict->entry = entry;
    return false;
  }
  if ((regular ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) || !IsTrustedEntry(st, keeper)) {
    verdict->missing = regular && !S_ISREG(st.st_mode);
    verdict->foreign = st.st_uid != 0 && st.st_uid != ::geteuid() && st.st_uid != keeper;
    verdict->entry = entry;
    verdict->owner = st.st_uid;
    verdict->mode = st.st_mode;
    return false;
  }
  return true;
}

}  // namespace

bool IsTrustedEntry(const struct stat& st) { return IsTrustedEntry(st, std::nullopt); }

bool IsTrustedEntry(const struct stat& st, std::optional<uid_t> keeper) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid() || st.st_uid == keeper) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string TrustVerdict::Describe() const {
  if (trusted) return entry + " is trusted";
  if (missing && mode == 0) return entry + " is missing";
  char line[128];
  std::string owner_name = std::to_string(owner);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(owner, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    owner_name = std::string(found->pw_name) + " (" + owner_name + ")";
  }
  std::snprintf(line, sizeof line, " mode %04o", static_cast<unsigned>(mode & 07777));
  const char* what = missing   ? "is not a regular file"
                     : foreign ? "belongs to another user"
                               : "can be written by others";
  return entry + " " + what + ": owner " + owner_name + line;
}

TrustVerdict CheckTrustedFile(const std::string& path, const std::string& top_in, std::optional<uid_t> keeper) {
  TrustVerdict verdict;
  if (path.empty() || path.front() != '/') {
    verdict.missing = true;
    verdict.entry = path;
    return verdict;
  }
  if (!Judge(path, true, keeper, &verdict)) return verdict;
  const std::string top = WithoutTrailingSlashes(top_in);
  std::string folder = ParentOf(path);
  const bool below_top = !top.empty() && (folder == top || top == "/" || folder.rfind(top + "/", 0) == 0);
  for (;;) {
    if (!Judge(folder, false, keeper, &verdict)) return verdict;
    if (!below_top || folder == top || folder == "/") break;
    folder = ParentOf(folder);
  }
  // Reached through a link: where it leads must be as safe as where it stands, every folder on
  // the way to it that is not also on the way to the folders judged above (whoever could rename
  // one of them could put another file in the target's place).
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) {
    verdict.entry = path;
    verdict.missing = true;
    return verdict;
  }
  if (real != path) {
    const std::string& judged = below_top ? top : ParentOf(path);
    for (std::string above = ParentOf(real); !IsStrictAncestor(above, judged); above = ParentOf(above)) {
      if (!Judge(above, false, keeper, &verdict)) return verdict;
      if (above == "/") break;
    }
  }
  verdict.trusted = true;
  verdict.entry = path;
  return verdict;
}

TrustVerdict CheckProgramFile(const std::string& path) { return CheckTrustedFile(path, ProgramFolder()); }

}  // namespace sarnovel::platform
