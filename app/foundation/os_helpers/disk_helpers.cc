/*
 * Makes and empties folder trees, takes paths apart as text, and asks volumes for their free
 * space. Path texts are UTF-16 and are turned into native bytes just before a system call. A
 * leading '/' selects the POSIX rules, and creating or deleting is refused for anything else,
 * while Windows-form texts get string work or a fixed error. Results are read back from the file
 * system after the work where another process may have been faster. The functions share no state
 * of their own.
 */
#include "app/foundation/os_helpers/disk_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/foundation/base/file_contents.h"
#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/format_w.h"
#include "app/foundation/base/path_split.h"
#include "app/foundation/base/path_text.h"
#include "app/foundation/base/string_helpers.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/time_text.h"
#include "platform/os/win_error.h"
#include "platform/sys/drives.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

bool IsSep(const std::u16string& path, char16_t c) { return IsPathSeparator(path, c); }

// stat follows links, so a link whose target is gone counts as missing.
bool Exists(const std::u16string& path) {
  struct stat st;
  return ::stat(ToFileSystemPath(path).c_str(), &st) == 0;
}

bool IsDir(const std::u16string& path) {
  struct stat st;
  return ::stat(ToFileSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeOne(const std::u16string& path) { return ::mkdir(ToFileSystemPath(path).c_str(), 0777) == 0; }

// Folders are only made and emptied at absolute POSIX paths: a relative or Windows-form text
// would otherwise land in whatever the current folder is.
bool Reachable(const std::u16string& path) { return !path.empty() && path[0] == u'/'; }

// Local time down to the millisecond, used as a file name. tm_year counts from 1900 and tm_mon
// from 0, hence the additions; 45678901 ns become ".045".
std::string LocalStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  ::localtime_r(&now.tv_sec, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return buf;
}

// Makes a new empty file (never through a link, never over an existing entry) and removes it.
bool CanMakeFileIn(const std::string& folder_with_slash, const std::string& name) {
  const std::string path = folder_with_slash + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

// Makes each missing prefix in turn: "/a/b" tries "/a/" and then "/a/b". Failures on the way are
// ignored because only the final check decides, and that check also accepts an existing plain
// file.
bool CreateDirectoryPath(const std::u16string& path) {
  if (!Reachable(path)) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (!IsSep(path, path[i])) continue;
    const std::u16string prefix = path.substr(0, i + 1);
    if (!Exists(prefix)) MakeOne(prefix);
  }
  if (!Exists(path)) MakeOne(path);
  return Exists(path);
}

int MakeDirectories(const char16_t* path_in) {
  if (path_in == nullptr) return 22;
  std::u16string path = path_in;
  // Comes before the absolute-path rule, so a relative path to an existing folder still gives 0.
  if (IsDir(path)) return 0;
  if (!Reachable(path)) return -1;
  while (path.size() > 1 && IsSep(path, path.back())) path.pop_back();
  // Starts at 1 to pass over the root. "/a/b/c" checks "/a" and "/a/b" here, and the last part is
  // made after the loop.
  for (size_t i = 1; i < path.size(); ++i) {
    if (!IsSep(path, path[i])) continue;
    const std::u16string prefix = path.substr(0, i);
    // A plain file on the way passes this check; making the next part below it then fails and
    // gives -1.
    if (::access(ToFileSystemPath(prefix).c_str(), F_OK) != 0 && !MakeOne(prefix)) return -1;
  }
  if (MakeOne(path)) return 0;
  // Making the last folder also fails when another process made it since the first check, and that
  // counts as success.
  return IsDir(path) ? 0 : -1;
}

int MakeDirectoriesA(const char* ansi_path) {
  if (ansi_path == nullptr) return 22;
  // The converted text is a temporary that lives until the call returns, so the pointer stays
  // valid throughout.
  return MakeDirectories(AnsiToWide(ansi_path).c_str());
}

int EnsureDirectory(const std::u16string& path) {
  if (IsDir(path)) return 0;
  if (!Reachable(path)) return -1;
  const uint32_t e = platform::CreateFolderChain(ToFileSystemPath(path), 0777);
  // 80 and 183 are not final failures: the folder check decides, so a plain file at `path` still
  // gives -1.
  return e == 0 || e == 80 || e == 183 ? (IsDir(path) ? 0 : -1) : -1;
}

int CreateFolderOfPath(const std::u16string& path) {
  // Anything already at the path, file or folder, means that its parent exists too.
  if (Exists(path)) return 0;
  std::u16string drive, directory, name, extension, last_folder, folder;
  if (!SplitPath(path, drive, directory, name, extension, last_folder, folder)) return -1;
  return EnsureDirectory(drive + directory);
}

bool DeleteDirectoryContents(const std::u16string& path, bool remove_subfolders) {
  // True although nothing was deleted; callers cannot tell a refused path from an emptied one.
  if (!Reachable(path)) return true;
  const size_t slash = path.rfind(u'/');
  const std::u16string last = path.substr(slash + 1);
  const bool pattern =
      path.size() > 1 && (last.find(u"*.") != std::u16string::npos || last.find(u".*") != std::u16string::npos);
  if (!pattern) {
    platform::DeleteFolderContents(ToFileSystemPath(path), std::string(), remove_subfolders);
    return true;
  }
  // "*.*" means every entry, as the Windows search does; other patterns match exactly.
  const std::string glob = last == u"*.*" ? "*" : ToFileSystemPath(last);
  const std::u16string base = slash == 0 ? u"/" : path.substr(0, slash);
  platform::DeleteFolderContents(ToFileSystemPath(base), glob, remove_subfolders);
  return true;
}

bool DeleteDirectory(const std::u16string& path, bool remove_subfolders) {
  if (!Reachable(path)) return false;
  DeleteDirectoryContents(path, remove_subfolders);
  // rmdir removes only an empty folder, so anything left inside, such as subfolders that were to
  // be kept, makes this false.
  return ::rmdir(ToFileSystemPath(path).c_str()) == 0;
}

std::u16string ParentDirectory(const std::u16string& path) {
  // Keeps a drive root such as "C:\" whole, but equally any other text this short, such as "/ab".
  if (path.size() <= 3) return path;
  std::u16string copy = path;
  RemoveFileSpec(copy);
  return copy;
}

namespace {

// The position of the separator that ends the parent part, on a copy without one trailing
// separator; npos when there is none.
size_t ParentSeparator(const std::u16string& path, std::u16string& copy) {
  copy = path;
  if (!copy.empty() && (copy.back() == u'/' || (!IsPosixPath(path) && copy.back() == u'\\'))) copy.pop_back();
  // A '/' anywhere wins over every '\'. In "C:\a/b\c" the split is at index 4, giving "C:\a/" and
  // "b\c"; '\' counts only in a non-POSIX text without any '/'.
  size_t at = copy.rfind(u'/');
  if (at == std::u16string::npos && !IsPosixPath(path)) at = copy.rfind(u'\\');
  return at;
}

}  // namespace

// On false `parent` keeps its old text, except that GetFileNamePart below does the opposite and
// clears its result first.
bool GetParentPath(const std::u16string& path, std::u16string& parent) {
  if (path.size() < 2) return false;
  std::u16string copy;
  const size_t at = ParentSeparator(path, copy);
  if (at == std::u16string::npos) return false;
  parent = copy.substr(0, at + 1);
  return !parent.empty();
}

bool GetFileNamePart(const std::u16string& path, std::u16string& name) {
  name.clear();
  if (path.size() < 2) return false;
  std::u16string copy;
  const size_t at = ParentSeparator(path, copy);
  if (at == std::u16string::npos) return false;
  name = copy.substr(at + 1);
  return !name.empty();
}

bool GetDiskSpace(const std::u16string& path, uint64_t* available, uint64_t* total, std::u16string* error) {
  *available = 0;
  *total = 0;
  error->clear();
  if (IsPosixPath(path)) {
    const std::string native = ToFileSystemPath(path);
    const int err = platform::DiskSpaceOf(native, available, total);
    if (err == 0) return true;
    *available = *total = 0;
    *error = FormatW(u"Err:%s,无法获取磁盘容量,%s,%d", u"GetDiskSpace", path,
                     static_cast<int>(platform::WinErrorForPath(err, native)));
    return false;
  }
  std::u16string p = ReplaceFirst(path, u"\\\\?\\", u"");
  // "C:" becomes "C:\", which takes it past the length check below; a lone "C" stays too short and
  // is reported as an illegal path.
  if (p.size() == 2 && p[1] == u':') p += u'\\';
  NormalizePathSeparators(p);
  if (p.size() <= 2) {
    *error = FormatW(u"Err:%s,路径非法,%s", u"GetDiskSpace", p);
    return false;
  }
  // A drive root names no volume on Linux, and is never looked up relative to the current
  // folder: the query fails as for a drive that is not there (path not found).
  *error = FormatW(u"Err:%s,无法获取磁盘容量,%s,%d", u"GetDiskSpace", p.substr(0, 3), 3);
  return false;
}

bool GetDiskFreeRatio(const std::u16string& path, float* ratio, std::u16string* error) {
  uint64_t available = 0, total = 0;
  // A total of 0 is refused before the division. In that case `error` is empty, because the query
  // itself succeeded.
  if (!GetDiskSpace(path, &available, &total, error) || total == 0) {
    *ratio = 0;
    return false;
  }
  *ratio = static_cast<float>(static_cast<double>(available) / static_cast<double>(total));
  return true;
}

bool HasFreeSpace(const std::u16string& path, uint64_t minimum) {
  uint64_t available = 0, total = 0;
  std::u16string error;
  // Even a minimum of 0 needs a successful query, so a Windows-form path is always false.
  return GetDiskSpace(path, &available, &total, &error) && available >= minimum;
}

std::u16string FindDriveWithMostFreeSpace(bool require_writable, uint32_t excluded_type) {
  std::string best;
  uint64_t best_mib = 0;
  for (const platform::Drive& d : platform::ListDrives()) {
    if (d.type == excluded_type) continue;
    uint64_t available = 0, total = 0;
    if (platform::DiskSpaceOf(d.root, &available, &total) != 0) continue;
    // Whole MiB only: 5767168 bytes (5.5 MiB) count as 5.
    const uint64_t mib = available >> 20;
    // Starting from 0 rules out drives below 1 MiB, and on a tie the drive listed first stays.
    if (mib <= best_mib) continue;
    // Tried last because it writes to the drive, so only a drive that would become the new best is
    // touched.
    if (require_writable && !CanMakeFileIn(d.root, WideToUtf8(RandomAlnumString(8)) + "0.TMP")) continue;
    best = d.root;
    best_mib = mib;
  }
  return platform::Utf8ToUtf16Lossless(best);
}

uint32_t GetDriveStringsAsUser(uint32_t buffer_length, char16_t* buffer) {
  if (buffer == nullptr) return 87;  // invalid parameter
  std::fill(buffer, buffer + buffer_length, u'\0');
  std::u16string all;
  for (const platform::Drive& d : platform::ListDrives()) {
    all += platform::Utf8ToUtf16Lossless(d.root);
    all += u'\0';
  }
  // The list and its final empty text must fit; otherwise the buffer stays zeroed.
  if (all.size() + 1 <= buffer_length) std::copy(all.begin(), all.end(), buffer);
  return 0;
}

bool IsDirectoryWritable(const std::u16string& path) {
  std::u16string folder = path;
  if (folder.empty() || !IsSep(folder, folder.back())) folder += u'/';
  if (!Reachable(folder) || !IsDir(folder)) return false;
  const std::string native = ToFileSystemPath(folder);
  // O_EXCL fails when the name is taken, so each try uses a fresh stamp. A folder that refuses new
  // files uses up all five tries and ends in false.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string name = LocalStamp() + ".txt";
    const std::string file = native + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::close(fd);
    // Asked while the file still exists; the file is then removed whatever the answer.
    const bool plain = IsPlainFile(platform::Utf8ToUtf16Lossless(file));
    ::unlink(file.c_str());
    return plain;
  }
  return false;
}

}  // namespace sarnovel
