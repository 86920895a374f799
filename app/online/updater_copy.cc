/*
 * Puts a copy of an updater program in place and judges whether such a file may be started.
 * Placement opens both files and keeps the target when time, size and digest agree; otherwise it
 * gives the atomic replacement a callback that streams the source into the descriptor it is
 * handed. The check is a separate step that placement does not call: it opens the path once and
 * takes every decision from that descriptor, so renaming the path afterwards does not change which
 * file was judged.
 */
#include "app/online/updater_copy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/fs/unique_fd.h"
#include "platform/sys/atomic_replace.h"

namespace sarnovel {
namespace {

bool SameWriteTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// SHA-256 of what the descriptor holds from its start; none when it cannot be read.
std::optional<std::string> ContentDigest(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buffer[65536];
  for (off_t at = 0;;) {
    // pread takes its own position and leaves the descriptor's offset alone, so hashing does not
    // disturb a later sequential read.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) != 1) return std::nullopt;
    at += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The same program: equal size and digest. A time alone is easily given to another file.
bool SameContent(int a, const struct stat& a_st, int b, const struct stat& b_st) {
  if (a_st.st_size != b_st.st_size) return false;
  const auto first = ContentDigest(a);
  // Two empty optionals compare equal, so without the test of first, two unreadable files would
  // pass as the same program.
  return first && first == ContentDigest(b);
}

// "/opt/x/up" gives "/opt/x", "/up" gives "/", and a bare "up" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool PlaceUpdaterCopy(const std::string& source, const std::string& target) {
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat from {};
  if (!in.valid() || ::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
  {
    // O_NOFOLLOW makes the open fail on a link, which then falls through to the replacement below.
    platform::UniqueFd existing(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat to {};
    if (existing.valid() && ::fstat(existing.get(), &to) == 0 && S_ISREG(to.st_mode) && SameWriteTime(from, to) &&
        SameContent(in.get(), from, existing.get(), to)) {
      return true;
    }
  }
  platform::ReplaceWriter writer;
  writer.mode = 0700;
  writer.write = [&](int fd) {
    char buffer[65536];
    if (::lseek(in.get(), 0, SEEK_SET) != 0) return false;
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      // write may take fewer bytes than asked: if 40000 of 65536 are taken, the next round writes
      // the remaining 25536 from offset 40000.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += w;
      }
    }
    // The copy keeps the source's time, so the next start sees them equal and copies nothing.
    const timespec times[2] = {from.st_atim, from.st_mtim};
    // Set after the last write, since each write would move the modification time again.
    return ::futimens(fd, times) == 0;
  };
  return platform::ReplaceFileAtomically(target, FolderOf(target), writer) == 0;
}

int CheckUpdaterFile(const std::string& path, platform::UniqueFd* fd) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; the type is only known after fstat.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return errno == ELOOP ? EPERM : errno;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EPERM;
  // Handed over only on success; on an error the caller's descriptor is left as it was.
  if (fd != nullptr) *fd = std::move(file);
  return 0;
}

}  // namespace sarnovel
