/*
 * Writes new contents to a temporary file in the target's folder and renames it into place, and
 * sweeps up temporaries left by killed writers. The overload taking bytes wraps them in a writer
 * and calls the streaming one, which does all the steps. Writer and sweep must agree on the name,
 * prefix, infix and six characters, or leftovers are not found.
 */
#include "platform/sys/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"

namespace sarnovel::platform {
namespace {

constexpr char kTempInfix[] = ".tmp-";
constexpr size_t kTempSuffixLength = 6;  // mkostemp's XXXXXX
constexpr int64_t kStaleTempSeconds = 24 * 60 * 60;

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void RemoveStaleReplaceTemporaries(const std::string& folder, const std::string& prefix) {
  const std::string start = prefix + kTempInfix;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Names are gathered first and unlinked after the walk, so the folder does not change while it
  // is being read.
  std::vector<std::string> stale;
  ForEachEntry(dir.get(), [&](const char* name, EntryKind kind) {
    const std::string_view text(name);
    // The exact length matters: for the prefix ".a" the start is ".a.tmp-", 7 characters, so only
    // names of 13 can match.
    if (kind != EntryKind::kFile || text.size() != start.size() + kTempSuffixLength ||
        text.substr(0, start.size()) != start) {
      return true;
    }
    struct stat info {};
    if (::fstatat(dir.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid() && now.tv_sec - info.st_mtim.tv_sec > kStaleTempSeconds) {
      stale.emplace_back(text);
    }
    return true;
  });
  for (const auto& name : stale) ::unlinkat(dir.get(), name.c_str(), 0);
}

uint32_t ReplaceFileAtomically(const std::string& path, const std::string& folder, const ReplaceWriter& writer) {
  // Built by appending onto one string: g++ 12 at -O2 takes "." + name, and the assignment of
  // "." to an empty prefix, for overlapping copies (-Wrestrict).
  std::string tmp = folder + "/";
  if (writer.temporary_prefix.empty()) {
    const auto slash = path.rfind('/');
    tmp += '.';
    tmp.append(path, slash == std::string::npos ? 0 : slash + 1);
  } else {
    tmp += writer.temporary_prefix;
  }
  tmp += ".tmp-XXXXXX";
  // mkostemp writes the chosen characters into `tmp` itself, which the rename and unlink below
  // rely on.
  const int raw = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (raw < 0) return WinErrorForPath(errno, tmp);
  UniqueFd fd(raw);
  // Cleared so that a writer giving up without an errno leaves 0, which is reported as EIO.
  errno = 0;
  bool ok = writer.write(fd.get());
  if (ok && writer.owner && ::geteuid() == 0) {
    (void)::fchown(fd.get(), writer.owner->uid, writer.owner->gid);
  }
  // The mode is set after the owner, as a chown can clear set-id bits. The flush comes before the
  // rename, or a crash could leave the new name on missing data.
  ok = ok && ::fchmod(fd.get(), writer.mode) == 0 && ::fsync(fd.get()) == 0;
  const int closed = ::close(fd.Release());
  ok = ok && closed == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // Saved before the unlink, which may overwrite it.
    const int err = errno;
    ::unlink(tmp.c_str());
    return WinErrorFromErrno(err == 0 ? EIO : err);
  }
  // Flushing the folder makes the rename itself last. A failure here is not reported, as the new
  // file is already in place.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return kErrorSuccess;
}

uint32_t ReplaceFileAtomically(const std::string& path, const std::string& folder, std::string_view bytes, mode_t mode,
                               std::optional<ReplaceOwner> owner) {
  ReplaceWriter writer;
  // Captures only a view of the bytes, which is enough because the writer is used up before this
  // call returns.
  writer.write = [bytes](int fd) { return WriteAll(fd, bytes); };
  writer.mode = mode;
  writer.owner = owner;
  return ReplaceFileAtomically(path, folder, writer);
}

}  // namespace sarnovel::platform
