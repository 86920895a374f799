/*
 * Works out the per-user and program folders from environment values and the link to the running
 * executable. The lookups share one set of inputs, which a test can replace as a whole. The data,
 * cache and config folders are computed as text and neither created nor checked, while the
 * temporary folder is opened and judged before it is returned.
 */
#include "platform/sys/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/win_error.h"
#include "platform/text/path_text.h"

namespace sarnovel::platform {
namespace {

// Read and written without a lock. While it is set, a field left unset does not fall back to the
// environment.
std::optional<FolderInputs> g_override;

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // A copy, because a later change of the environment may overwrite what getenv points to.
  return std::string(v);
}

FolderInputs Inputs() {
  if (g_override) return *g_override;
  FolderInputs in;
  in.home = Env("HOME");
  in.xdg_data_home = Env("XDG_DATA_HOME");
  in.xdg_cache_home = Env("XDG_CACHE_HOME");
  in.xdg_config_home = Env("XDG_CONFIG_HOME");
  in.xdg_runtime_dir = Env("XDG_RUNTIME_DIR");
  in.tmpdir = Env("TMPDIR");
  return in;
}

bool Absolute(const std::optional<std::string>& v) { return v && !v->empty() && (*v)[0] == '/'; }

// XDG rule: a relative value is ignored and the home default is used.
std::string XdgFolder(const std::optional<std::string>& value, const char* home_suffix) {
  if (Absolute(value)) return WithoutTrailingSlashes(*value);
  const FolderInputs in = Inputs();
  if (!Absolute(in.home)) return {};
  return WithoutTrailingSlashes(*in.home) + home_suffix;
}

// Opens `path` as a folder without following a link and checks that this user owns it and
// nobody else can enter it. Returns 0 or a Windows error.
uint32_t CheckPrivateFolder(const std::string& path, bool fix_mode) {
  // Owner and mode are read, and the mode changed, through this one descriptor, so they concern
  // the same folder even if the path is changed meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return WinErrorForPath(errno, path);
  struct stat st;
  // The owner is settled before the mode, so fchmod is not tried on another user's folder. 0755 &
  // 077 is 055, a loose mode; 0700 gives 0 and passes.
  uint32_t result = kErrorSuccess;
  if (::fstat(fd, &st) != 0) {
    result = WinErrorFromErrno(errno);
  } else if (st.st_uid != ::geteuid()) {
    result = kErrorAccessDenied;
  } else if ((st.st_mode & 077) != 0) {
    // Our own folder with a loose mode is tightened; anything else is refused.
    if (!fix_mode || ::fchmod(fd, 0700) != 0) result = kErrorAccessDenied;
  }
  ::close(fd);
  return result;
}

}  // namespace

void SetFolderInputsForTesting(std::optional<FolderInputs> inputs) { g_override = std::move(inputs); }

std::optional<FolderInputs> FolderInputsForTesting() { return g_override; }

std::string ExecutablePath() {
  std::vector<char> buf(512);
  while (buf.size() <= 32768) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink adds no terminator and cuts a long path without an error. A full buffer may hold a
    // cut path, so it is read again at twice the size, from 512 up to 32768 bytes.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
  return {};
}

std::string ProgramFolder() {
  if (g_override) return g_override->program_folder ? WithoutTrailingSlashes(*g_override->program_folder) : "";
  const std::string exe = ExecutablePath();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/app/prog" gives "/opt/app"; "/prog" has its slash at 0, where the substring would be
  // empty, and gives "/".
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string HomeFolder() {
  const FolderInputs in = Inputs();
  return Absolute(in.home) ? WithoutTrailingSlashes(*in.home) : std::string();
}

std::string DataHome() { return XdgFolder(Inputs().xdg_data_home, "/.local/share"); }
std::string CacheHome() { return XdgFolder(Inputs().xdg_cache_home, "/.cache"); }
std::string ConfigHome() { return XdgFolder(Inputs().xdg_config_home, "/.config"); }

std::string UserTempFolder(uint32_t* error) {
  uint32_t ignored;
  if (error == nullptr) error = &ignored;
  const FolderInputs in = Inputs();
  if (Absolute(in.xdg_runtime_dir)) {
    const std::string dir = WithoutTrailingSlashes(*in.xdg_runtime_dir);
    // A runtime folder with a loose mode is passed over, not tightened, and the fallback below is
    // used.
    if (CheckPrivateFolder(dir, false) == kErrorSuccess) {
      *error = kErrorSuccess;
      return dir;
    }
  }
  std::string base = Absolute(in.tmpdir) ? WithoutTrailingSlashes(*in.tmpdir) : std::string("/tmp");
  if (base != "/") base += '/';
  const std::string dir = base + "brevalo-" + std::to_string(::geteuid());
  // An entry that already exists is no failure yet: the check below decides whether it is our own
  // folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = WinErrorForPath(errno, dir);
    return {};
  }
  *error = CheckPrivateFolder(dir, true);
  return *error == kErrorSuccess ? dir : std::string();
}

}  // namespace sarnovel::platform
