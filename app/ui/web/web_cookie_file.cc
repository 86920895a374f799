#include "app/ui/web/web_cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "app/foundation/base/diagnostic_log.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/sys/atomic_replace.h"

namespace sarnovel::ui {
namespace {

constexpr char kHeader[] = "# Netscape HTTP Cookie File\n";

// A cookie line has tab-separated fields; comments and anything else are not handed on (the
// client reads some bare words such as "ALL" or "FLUSH" as commands).
bool IsCookieLine(const std::string& line) { return line.find('\t') != std::string::npos; }

// Set once a cookie file was found larger than the cap: for the rest of the run the file is left
// as it is and the cookies stay in memory.
std::atomic<bool> g_left_alone{false};

// Reads at most `cap` bytes; false when the file holds more.
bool ReadCapped(int fd, size_t cap, std::string* text) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    if (text->size() + static_cast<size_t>(n) > cap) return false;
    text->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::vector<std::string> ReadCookieFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (g_left_alone.load() || !fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text;
  if (static_cast<uint64_t>(info.st_size) > kMaxCookieFileBytes || !ReadCapped(fd.get(), kMaxCookieFileBytes, &text)) {
    if (!g_left_alone.exchange(true)) {
      LogDiagnosticEvent(kLogWarn, "web.cookie_file_too_large",
                         "path=" + path + " size=" + std::to_string(info.st_size) +
                             " limit=" + std::to_string(kMaxCookieFileBytes) + " cookies=memory_only");
    }
    return {};
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsCookieLine(line)) lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

bool WriteCookieFile(const std::string& path, const std::vector<std::string>& lines) {
  if (g_left_alone.load()) return false;
  std::string text = kHeader;
  for (const std::string& line : lines) {
    if (!IsCookieLine(line) || line.find('\n') != std::string::npos) continue;
    text += line;
    text += '\n';
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return platform::ReplaceFileAtomically(path, folder, text, 0600) == platform::kErrorSuccess;
}

}  // namespace sarnovel::ui
