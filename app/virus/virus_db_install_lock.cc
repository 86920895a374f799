/*
 * Gains exclusive use of a store through flock on a file inside it. Acquire opens the root,
 * tightens its mode and that of ".versions", opens and checks the lock file, then polls for the
 * lock until a deadline. The folders come first so that other users' write access is gone before
 * the lock file is relied on. The lock lasts as long as the descriptor kept in fd_.
 */
#include "app/virus/virus_db_install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/foundation/base/file_queries.h"
#include "app/virus/trusted_entry.h"
#include "app/virus/virus_db_file_ops.h"

namespace sarnovel::virus {
namespace {

using platform::UniqueFd;

constexpr auto kPollStep = std::chrono::milliseconds(50);
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// A folder of ours loses its group and other write bits; one another user owns is refused.
bool CloseFolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (IsTrustedEntry(st)) return true;
  if (st.st_uid != ::geteuid()) return false;
  // 07777 drops the file type bits that st_mode also carries; a folder with mode 0775 ends up as
  // 0755.
  return ::fchmod(fd, st.st_mode & 07777 & ~kOthersWrite) == 0;
}

}  // namespace

bool VirusDbInstallLock::Acquire(const std::u16string& root_w, std::chrono::milliseconds wait,
                                 std::u16string& error_text, VirusDbFileOps& ops) {
  error_text.clear();
  // flock belongs to the open file, so a lock still held by this object would block the new
  // attempt below.
  fd_.Reset();
  if (root_w.empty() || root_w.front() != u'/') {
    error_text = kVirusDbStoreOpenFailed;
    return false;
  }
  const std::string root = ToFileSystemPath(root_w);
  ops.MakeFolderChain(root);
  const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) {
    error_text = kVirusDbStoreOpenFailed;
    return false;
  }
  if (!CloseFolder(root_fd.get())) {
    error_text = kVirusDbStoreForeign;
    return false;
  }
  // A ".versions" that is a link is replaced by the prepare step; only a real folder is closed.
  const UniqueFd versions(::openat(root_fd.get(), ".versions", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (versions.valid() && !CloseFolder(versions.get())) {
    error_text = kVirusDbStoreForeign;
    return false;
  }
  UniqueFd lock(::openat(root_fd.get(), ".install.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st;
  if (!lock.valid() || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || !IsTrustedEntry(st)) {
    error_text = kVirusDbStoreOpenFailed;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_text = kVirusDbStoreOpenFailed;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Tested after a failed try, so a wait of 0 still makes one attempt.
    if (now >= deadline) {
      error_text = kVirusDbStoreBusy;
      return false;
    }
    // With a wait of 120 ms the sleeps are about 50, 50 and 20 ms, followed by one last try.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollStep, deadline - now));
  }
  fd_ = std::move(lock);
  return true;
}

}  // namespace sarnovel::virus
