/*
 * Creates folders, copies files and whole trees, and splits path text, turning UTF-16 paths into
 * bytes just before the system calls. MakeDirectories makes its path absolute through
 * GetNormalizedPath, which asks GetWorkingDirectory for a base when the path is relative, and then
 * creates one folder per component. CopyDirectoryContents makes the target folder, lists the
 * source, recurses into folders and hands files to CopySingleFile. MakeOneFolder and CopyBytes
 * report by return value, and their callers decide what becomes an exception.
 */
#include "app/ui/flow/drop_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/sys/atomic_replace.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::ui {
namespace pw = platform;
namespace {

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

bool Exists(const std::string& path) {
  struct stat st;
  return pw::LstatPath(path, &st) == 0;
}

// mkdir through the parent folder's descriptor, so a path of any length works; 0 or errno.
int MakeOneFolder(const std::string& path) {
  int err = 0;
  std::string name;
  pw::UniqueFd parent = pw::OpenParentDirectory(path, pw::FollowRule::kLastComponent, &name, &err);
  if (!parent.valid()) return err;
  // Such a name leaves nothing to create. Both callers accept EEXIST, so they carry on as if the
  // folder had been found.
  if (name.empty() || name == "." || name == "..") return EEXIST;
  // errno is read before `parent` goes out of scope, so closing its descriptor cannot change the
  // result.
  return ::mkdirat(parent.get(), name.c_str(), 0755) == 0 ? 0 : errno;
}

bool CopyBytes(const std::string& source, const std::string& destination) {
  int err = 0;
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO without a writer; the type test
  // below then turns it away.
  pw::UniqueFd in = pw::OpenFileAt(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, &err);
  struct stat st;
  // Testing the open descriptor, not the path, means the file that is checked is the one that is
  // read. It also comes before the destination is made, so an unusable source creates nothing.
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  pw::UniqueFd out = pw::OpenFileAt(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, &err);
  if (!out.valid()) return false;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!pw::WriteAll(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // Creation modes are cut by the umask, so the source's permission bits are applied afterwards. A
  // failure here does not fail the copy.
  if (ok) ::fchmod(out.get(), st.st_mode & 07777);
  if (!ok) {
    // The file is ours (O_EXCL made it): a broken copy leaves nothing behind.
    std::string name;
    pw::UniqueFd parent = pw::OpenParentDirectory(destination, pw::FollowRule::kLastComponent, &name, &err);
    if (parent.valid()) ::unlinkat(parent.get(), name.c_str(), 0);
  }
  return ok;
}

}  // namespace

std::string Utf8FromWide(std::u16string_view text) { return pw::Utf16ToUtf8Lossless(text); }

void MakeDirectories(std::u16string_view path) {
  if (path.empty()) Fail("Path is empty.");
  const std::string full = Utf8FromWide(GetNormalizedPath(path));
  std::string prefix;
  size_t at = 0;
  // Grows `prefix` by one component per round: "/a/b" gives an empty first piece, which is
  // skipped, then "/a", then "/a/b".
  while (at < full.size()) {
    size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    if (end > at) {
      prefix += '/';
      prefix.append(full, at, end - at);
      if (!Exists(prefix)) {
        const int err = MakeOneFolder(prefix);
        // EEXIST is accepted because another process may create the folder between the check and
        // the call.
        if (err != 0 && err != EEXIST) Fail("Failed to create directory: " + std::to_string(err));
      }
    }
    at = end + 1;
  }
}

std::u16string GetWorkingDirectory() {
  // With a null buffer getcwd allocates one as long as the path needs, which is why it must be
  // given to free.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) Fail("Failed to get current directory.");
  std::u16string out = pw::Utf8ToUtf16Lossless(cwd);
  ::free(cwd);
  return out;
}

std::u16string GetNormalizedPath(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos)
    Fail("Failed to normalize path. Error code: " + std::to_string(EINVAL));
  // The root is passed separately, so the leading '/' is dropped from the rest.
  if (path.front() == u'/') return pw::NormalizePathComponents(u"/", path.substr(1), true);
  std::u16string cwd;
  try {
    cwd = GetWorkingDirectory();
  } catch (const std::runtime_error&) {
    Fail("Failed to normalize path. Error code: " + std::to_string(errno));
  }
  return pw::NormalizePathComponents(u"/", pw::JoinPath(cwd, path).substr(1), true);
}

bool CopySingleFile(std::u16string_view source, std::u16string_view destination, bool /*restartable*/) {
  return CopyBytes(Utf8FromWide(source), Utf8FromWide(destination));
}

void CopyDirectoryContents(std::u16string_view source, std::u16string_view destination, bool restartable) {
  const std::string from = Utf8FromWide(source);
  if (!Exists(from)) Fail("Source directory does not exist.");
  const int made = MakeOneFolder(Utf8FromWide(destination));
  if (made != 0 && made != EEXIST) Fail("Failed to create destination directory.");
  int err = 0;
  pw::UniqueFd folder = pw::OpenDirectory(from, pw::FollowRule::kLastComponent, &err);
  std::vector<pw::DirectoryEntry> entries;
  if (!folder.valid() || pw::ListDirectory(folder.get(), &entries, pw::ListDetail::kKindOnly) != 0)
    Fail("Failed to find files in source directory.");
  // The entries are already in memory. Closing the folder here keeps the recursion from holding
  // one open descriptor per level.
  folder = pw::UniqueFd();
  for (const pw::DirectoryEntry& entry : entries) {
    const std::u16string inner = pw::JoinPath(source, entry.name16);
    const std::u16string target = pw::JoinPath(destination, entry.name16);
    if (entry.kind == pw::EntryKind::kDirectory) {
      CopyDirectoryContents(inner, target, restartable);
    } else if (entry.kind == pw::EntryKind::kFile) {
      // The first file that fails ends the whole copy, and what was copied before it stays. An
      // existing target folder is merged into, but a file of the same name inside it counts as a
      // failure.
      if (!CopySingleFile(inner, target, restartable)) Fail("Failed to copy file: " + Utf8FromWide(inner));
    }
  }
}

std::u16string GetPathFileName(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string GetPathFolder(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  // A slash at position 0 is kept, so "/a" gives "/" while "/a/b" gives "/a".
  return std::u16string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// Searches the file name only, so the dot in "/v1.2/readme" does not count. "a.tar.gz" gives
// ".gz", and ".profile" is returned whole.
std::u16string GetPathExtension(std::u16string_view path) {
  const std::u16string name = GetPathFileName(path);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return {};
  return name.substr(dot);
}

}  // namespace sarnovel::ui
