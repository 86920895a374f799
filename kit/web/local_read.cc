/*
 * Reads one local file into a FetchResult through a row of checks: the path text against the root,
 * then the opened descriptor's type and size, then the bytes. A refusal leaves status 0 and a
 * reason. A process-wide counter records successful opens, so a caller can tell a path refused by
 * its text from one refused after opening.
 */
#include "kit/web/local_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kit_web {
namespace {

std::atomic<uint64_t> g_opened{0};

// Compares whole segments, so "/a/../b" is caught while "/a/..b" passes.
bool HasDotSegment(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

FetchResult Refused(const std::string& why) { return FetchResult{0, {}, {}, why}; }

}  // namespace

FetchResult ReadLocalFile(const std::string& path, const std::string& root, size_t cap) {
  if (root.empty() || root[0] != '/') return Refused("no local pages here");
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The character after the prefix must be a slash; otherwise root "/a" would also admit "/ab/x".
  if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/' ||
      HasDotSegment(path))
    return Refused("not a file of the program folder: " + path);
  // O_NONBLOCK: opening a FIFO never waits for a writer; the type check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Refused("cannot open " + path + ": " + std::strerror(errno));
  g_opened.fetch_add(1, std::memory_order_relaxed);
  // Asks the descriptor, not the path, so the file checked is the file read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused("not a regular file: " + path);
  }
  if (static_cast<uint64_t>(st.st_size) > cap) {
    ::close(fd);
    return Refused("larger than " + std::to_string(cap) + " bytes: " + path);
  }
  FetchResult r;
  r.body.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // A read may return less than asked, so the next one continues from `got`; bytes added after
  // fstat are not read.
  while (got < r.body.size()) {
    const ssize_t n = ::read(fd, r.body.data() + got, r.body.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  r.body.resize(got);  // a file that shrank meanwhile gives what it had
  r.status = 200;
  return r;
}

uint64_t LocalFilesOpened() { return g_opened.load(std::memory_order_relaxed); }

}  // namespace kit_web
