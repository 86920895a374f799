/*
 * Turns system answers about the program, the user's folders and the current folder into wide path
 * texts. Folder results pass through Closed, which ends them with a separator, except the system
 * folder, which is a fixed text. GetFullPath first tries to resolve the name as it stands and asks
 * for the current folder only when that fails.
 */
#include "app/foundation/base/program_folders.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "app/foundation/base/path_text.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

constexpr size_t kMaxFullPath = 4095;
constexpr size_t kCurrentFolderUnits = 2048;

std::u16string Closed(std::u16string p) {
  // Empty stays empty, because the functions that return a text use it to say that the folder is
  // unknown.
  if (!p.empty()) EnsureTrailingBackslash(p);
  return p;
}

bool CurrentDirectory(std::u16string& out) {
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE, a buffer that is too small, is worth another try with twice the size; the size
    // limit keeps the loop from growing without end.
    if (errno != ERANGE || buf.size() > (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
  out = platform::Utf8ToUtf16Lossless(buf.data());
  return true;
}

}  // namespace

bool GetFullPath(const char16_t* name, std::u16string& out) {
  // `name` must not point into `out`: it would be cleared here before being read.
  out.clear();
  if (name == nullptr || name[0] == u'\0') return false;
  const std::u16string_view n(name);
  std::optional<std::u16string> full = ResolveAbsoluteLexically(n);
  if (!full) {
    const bool drive_relative = n.size() >= 2 && n[1] == u':';
    // Absolute forms were resolved above, so "C:x", "\x" and an incomplete UNC text such as
    // "\\srv" end up refused here.
    const bool rooted = n[0] == u'\\';
    std::u16string cwd;
    if (drive_relative || rooted || !CurrentDirectory(cwd)) return false;
    full = ResolveAbsoluteLexically(JoinPathComponent(cwd, n));
  }
  // The second attempt can fail too, when the current folder's text is not itself absolute.
  if (!full || full->size() > kMaxFullPath) return false;
  out = std::move(*full);
  return true;
}

bool GetFullPathNormalized(const char16_t* name, std::u16string& out) {
  if (!GetFullPath(name, out)) return false;
  NormalizePathSeparators(out);
  return true;
}

bool GetCurrentFolder(std::u16string& out) {
  std::u16string cwd;
  // The limit is tested before the separator is added, so a folder of 2047 units gives 2048. On
  // failure `out` keeps its old value, unlike in GetFullPath.
  if (!CurrentDirectory(cwd) || cwd.size() >= kCurrentFolderUnits) return false;
  out = Closed(std::move(cwd));
  return true;
}

bool GetSystemFolder(std::u16string& out) {
  // Windows' system folder holds the system's libraries; here they live below /usr/lib.
  out = u"/usr/lib/";
  return true;
}

bool GetModuleFilePath(std::u16string& out) {
  const std::string exe = platform::ExecutablePath();
  if (exe.empty()) return false;
  out = platform::Utf8ToUtf16Lossless(exe);
  return true;
}

bool GetModuleFolder(std::u16string& out) {
  const std::string folder = platform::ProgramFolder();
  if (folder.empty()) return false;
  out = Closed(platform::Utf8ToUtf16Lossless(folder));
  return true;
}

std::u16string GetModuleFolder() {
  std::u16string out;
  return GetModuleFolder(out) ? out : std::u16string();
}

std::u16string GetLocalAppDataFolder() { return Closed(platform::Utf8ToUtf16Lossless(platform::DataHome())); }

std::u16string GetTempFolder() { return Closed(platform::Utf8ToUtf16Lossless(platform::UserTempFolder())); }

}  // namespace sarnovel
