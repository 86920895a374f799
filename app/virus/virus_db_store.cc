/*
 * Keeps virus databases as separate generation folders and decides which one is in use. An install
 * goes in a fixed order: ResetVirusDbStaging clears staging, the caller fills it,
 * PrepareVirusDbGeneration turns it into a finished generation, and ActivateVirusDbGeneration
 * switches the pointer file to it and prunes the rest. Readers start from the pointer files and
 * open folders one component at a time by descriptor, so a check and the use after it see the same
 * object. The shared state lives on disk alone, and changes go through the VirusDbFileOps passed
 * in, which lets a test make one step fail.
 */
#include "app/virus/virus_db_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/virus/trusted_entry.h"
#include "app/virus/virus_db_file_ops.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

using platform::UniqueFd;

constexpr std::string_view kStaging = ".staging";
constexpr std::string_view kVersions = ".versions";
constexpr std::string_view kMainCvd = "main.cvd";
constexpr std::string_view kMainCld = "main.cld";
constexpr std::string_view kManifestName = "virusdb.manifest.txt";
constexpr std::string_view kCurrentPointer = "current.generation";
constexpr std::string_view kBackupPointer = "current.generation.bak";
// Pointer files and manifests are a few lines; anything larger is damage.
constexpr size_t kSmallFileLimit = 64 * 1024;
// Temporaries of interrupted writes are removed once they are this old.
constexpr time_t kStaleTempSeconds = 24 * 60 * 60;

bool IsAbsolute(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

std::string Fs(std::u16string_view path) { return ToFileSystemPath(path); }

// An empty folder is treated like the root: Join("", "a") and Join("/", "a") both give "/a".
// Callers that must reject an empty folder have to do so before joining.
std::string Join(std::string folder, std::string_view name) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  folder.append(name);
  return folder;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an
// empty string, which WriteFileAtomicallyFs rejects as a target. "/a/b/" would give "/a/b", so
// IsGenerationDirUnder strips trailing slashes through LexicalFolder first.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Printed as a signed number: 5 stays "5", while 0x80070005 becomes "-2147024891".
std::string CodeText(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

bool IsMissing(uint32_t code) { return code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound; }

// An open store entry that another user owns, or that others may write, is not used: another
// local user could otherwise make their own main.cvd the active database.
void DropUntrusted(UniqueFd& fd) {
  struct stat st;
  // The open descriptor is examined rather than the path, so the entry cannot be exchanged between
  // this check and its use.
  if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !IsTrustedEntry(st))) {
    fd.Reset();
    // Set after Reset, because closing a descriptor may overwrite errno. PrepareVirusDbGeneration
    // turns this value into the code it reports.
    errno = EACCES;
  }
}

// The root as given (its ancestors may be links), then each component without following one;
// every folder on the way must be trusted.
UniqueFd OpenStoreFolder(const std::string& root, std::initializer_list<std::string_view> components) {
  // An empty component list opens just the root. The result is an invalid descriptor as soon as
  // one step fails, and callers test valid() instead of an error code.
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DropUntrusted(fd);
  for (std::string_view component : components) {
    if (!fd.valid()) break;
    const std::string name(component);
    // openat is evaluated before Reset closes the parent, so the parent is still open while its
    // child is looked up. With O_NOFOLLOW a link in this place fails to open.
    fd.Reset(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DropUntrusted(fd);
  }
  return fd;
}

// AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a good database fails the regular-file
// test. A file of zero bytes counts as absent.
bool HasUsableFileAt(int folder_fd, std::string_view name) {
  struct stat st;
  return ::fstatat(folder_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_size > 0 && IsTrustedEntry(st);
}

// A main database in either form freshclam keeps.
bool HasUsableMainCvdAt(int folder_fd) {
  return HasUsableFileAt(folder_fd, kMainCvd) || HasUsableFileAt(folder_fd, kMainCld);
}

// A regular file below `folder_fd`, never through a link; nothing when it is larger than `limit`.
std::optional<std::string> ReadSmallFileAt(int folder_fd, std::string_view name, size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name turns out to be a FIFO; the
  // fstat check then refuses it as not regular.
  UniqueFd fd(::openat(folder_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !IsTrustedEntry(st)) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // The bytes actually read are counted, not st_size, so a file that grows meanwhile is caught
    // too. With the 64 KiB limit 65536 bytes are accepted and 65537 refused, and memory stays
    // within the limit plus one buffer.
    if (bytes.size() > limit) return std::nullopt;
  }
  return bytes;
}

bool ReadManifestAt(int folder_fd, VirusDbManifest& out) {
  out = VirusDbManifest();
  const std::optional<std::string> text = ReadSmallFileAt(folder_fd, kManifestName, kSmallFileLimit);
  if (!text) return false;
  out = ParseVirusDbManifest(*text);
  // One non-empty field is enough here, which is weaker than HasIdentity: a manifest with just a
  // file name reads as true, yet IsUsableGenerationAt refuses its generation.
  return !out.file_md5.empty() || !out.tag.empty() || !out.file_name.empty();
}

bool IsUsableGenerationAt(int folder_fd) {
  VirusDbManifest manifest;
  return HasUsableMainCvdAt(folder_fd) && ReadManifestAt(folder_fd, manifest) && manifest.HasIdentity();
}

// Gives the name without looking whether that generation exists; ResolvePointer adds that check.
// Pruning relies on the bare name, so a folder that a pointer names is kept even while it is not
// usable.
std::optional<std::string> ReadPointer(const std::string& root, std::string_view pointer) {
  const UniqueFd root_fd = OpenStoreFolder(root, {});
  if (!root_fd.valid()) return std::nullopt;
  const std::optional<std::string> bytes = ReadSmallFileAt(root_fd.get(), pointer, kSmallFileLimit);
  if (!bytes) return std::nullopt;
  return ParseGenerationPointer(*bytes);
}

// The generation folder the pointer names when it is a usable generation.
std::optional<std::string> ResolvePointer(const std::string& root, std::string_view pointer) {
  const std::optional<std::string> name = ReadPointer(root, pointer);
  if (!name) return std::nullopt;
  // ".versions" and the generation are opened as separate components, so neither may be a link.
  // The path returned below is plain text built from the same names.
  const UniqueFd generation = OpenStoreFolder(root, {kVersions, *name});
  if (!generation.valid() || !IsUsableGenerationAt(generation.get())) return std::nullopt;
  return Join(Join(root, kVersions), *name);
}

// Normalises the path as text and does not resolve links, so it also works for a folder that is
// already gone. The result is empty when the path cannot be normalised, and "/" keeps its slash.
std::string LexicalFolder(std::u16string_view path) {
  const std::optional<std::u16string> resolved = ResolveAbsoluteLexically(path);
  if (!resolved) return std::string();
  std::string out = Fs(*resolved);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Device and inode decide, so two spellings of one folder match. When either path cannot be
// examined the answer is false.
bool SameObject(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A deletion inside `folder_below` (the root, taken as it is, or ".versions", which must not
// have been swapped for a link).
uint32_t DeleteBelow(VirusDbFileOps& ops, const std::string& folder_below, const std::string& path,
                     bool folder_is_root = false) {
  struct stat st;
  const int rc = folder_is_root ? ::stat(folder_below.c_str(), &st) : ::lstat(folder_below.c_str(), &st);
  // Refuses only when something other than a folder is there. When the stat call itself fails the
  // deletion is still tried and its own code decides.
  if (rc == 0 && !S_ISDIR(st.st_mode)) return platform::kErrorAccessDenied;
  const uint32_t e = ops.DeleteTree(path);
  // Already gone counts as deleted, so resetting staging or discarding a generation twice
  // succeeds.
  return IsMissing(e) ? platform::kErrorSuccess : e;
}

std::vector<std::string> ListNames(int folder_fd, bool* ok) {
  std::vector<std::string> names;
  *ok = false;
  // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
  // caller's stays open. Both share one read position: list a freshly opened folder, because a
  // second listing through the same descriptor would begin where the first ended.
  const int dup_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return names;
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    ::close(dup_fd);
    return names;
  }
  // readdir returns null both at the end and on failure; with errno cleared beforehand, a non-zero
  // value afterwards marks the list as incomplete.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  *ok = errno == 0;
  ::closedir(dir);
  return names;
}

void RemoveStaleTemporaries(VirusDbFileOps& ops, const std::string& root) {
  const UniqueFd root_fd = OpenStoreFolder(root, {});
  if (!root_fd.valid()) return;
  bool ok = false;
  // The limit is 86400 seconds: a temporary last written 90000 seconds ago goes, one from 80000
  // seconds ago stays, since it may belong to a write still under way.
  const time_t cutoff = ::time(nullptr) - kStaleTempSeconds;
  for (const std::string& name : ListNames(root_fd.get(), &ok)) {
    if (name.find(kTempInfix) == std::string::npos) continue;
    struct stat st;
    if (::fstatat(root_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (st.st_mtime < cutoff) ops.Unlink(Join(root, name));
  }
}

// The bytes go to a temporary in the target's own folder, since a rename cannot cross file
// systems, and one rename swaps them in. A reader therefore finds the old file or the new one.
// Until that rename succeeds, a failure removes the temporaries and leaves the target as it was.
uint32_t WriteFileAtomicallyFs(VirusDbFileOps& ops, const std::string& target, const std::string& bytes,
                               bool keep_backup) {
  const std::string parent = ParentOf(target);
  if (target.empty() || parent.empty()) return kVirusDbInvalidArgument;
  if (const uint32_t e = ops.MakeFolderChain(parent)) return e;

  const std::string temp = target + std::string(kTempInfix) + MakeUniqueSuffix();
  if (const uint32_t e = ops.WriteNewFile(temp, bytes)) {
    ops.Unlink(temp);
    return e;
  }
  std::string backup_temp;
  struct stat st;
  if (keep_backup && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // For "/s/current.generation" the parent "/s" plus its slash are 3 characters, leaving
    // "current.generation". For the parent "/" the slash is already counted, so just 1 is cut.
    const std::string pointer = target.substr(parent.size() + (parent == "/" ? 0 : 1));
    // The old pointer has to be resolved before the swap replaces it. When it names nothing
    // usable, no backup is written and an existing ".bak" stays, as it may still name a good
    // generation.
    if (const std::optional<std::string> current = ResolvePointer(parent, pointer)) {
      const std::string name = current->substr(current->rfind('/') + 1);
      backup_temp = target + ".bak" + std::string(kTempInfix) + MakeUniqueSuffix();
      if (const uint32_t e = ops.WriteNewFile(backup_temp, name + "\n")) {
        ops.Unlink(temp);
        ops.Unlink(backup_temp);
        return e;
      }
    }
  }
  uint32_t e = ops.Rename(temp, target);
  if (e != platform::kErrorSuccess) {
    ops.Unlink(temp);
    if (!backup_temp.empty()) ops.Unlink(backup_temp);
    return e;
  }
  // The replacement is durable before anything relies on it.
  e = ops.SyncFolder(parent);
  if (!backup_temp.empty()) {
    // The backup is swapped in after the new pointer has been synced. Its failure does not change
    // the result: the new pointer stands and the former ".bak" remains.
    if (ops.Rename(backup_temp, target + ".bak") == platform::kErrorSuccess) {
      ops.SyncFolder(parent);
    } else {
      ops.Unlink(backup_temp);
    }
  }
  // This is the result of syncing the folder after the rename, so an error here means the target
  // is already replaced but not confirmed as durable.
  return e;
}

}  // namespace

std::u16string GetVirusDbRoot(const Environment& env) {
  const std::string data = env.DataHome();
  // A relative data folder would tie the store to the working directory. The empty root returned
  // instead fails the IsAbsolute test in the functions that take a root.
  if (data.empty() || data.front() != '/') return std::u16string();
  return platform::Utf8ToUtf16Lossless(Join(data, "Orvantis/Brevalo/VirusWorker/database"));
}

std::u16string GetLegacyVirusDbDir(const Environment& env) {
  const std::string program = env.ProgramFolder();
  if (program.empty()) return std::u16string();
  return platform::Utf8ToUtf16Lossless(Join(program, "VirusWorker/database"));
}

bool IsValidVirusDbDir(const std::u16string& folder) {
  if (!IsAbsolute(folder)) return false;
  const UniqueFd fd = OpenStoreFolder(Fs(folder), {});
  return fd.valid() && HasUsableMainCvdAt(fd.get());
}

bool IsValidVirusDbDirWithManifest(const std::u16string& folder) {
  if (!IsAbsolute(folder)) return false;
  const UniqueFd fd = OpenStoreFolder(Fs(folder), {});
  return fd.valid() && IsUsableGenerationAt(fd.get());
}

bool ReadVirusDbManifest(const std::u16string& folder, VirusDbManifest& out) {
  out = VirusDbManifest();
  if (!IsAbsolute(folder)) return false;
  const UniqueFd fd = OpenStoreFolder(Fs(folder), {});
  return fd.valid() && ReadManifestAt(fd.get(), out);
}

bool WriteVirusDbManifest(const std::u16string& folder, const VirusDbManifest& manifest, VirusDbFileOps& ops) {
  if (!IsAbsolute(folder)) return false;
  // No backup is asked for, because that option would read the manifest as if it were a pointer
  // file.
  return WriteFileAtomicallyFs(ops, Join(Fs(folder), kManifestName), FormatVirusDbManifest(manifest), false) ==
         platform::kErrorSuccess;
}

bool ReadGenerationPointer(const std::u16string& root, const std::u16string& pointer, std::u16string& name) {
  name.clear();
  if (!IsAbsolute(root)) return false;
  const std::optional<std::string> read = ReadPointer(Fs(root), Fs(pointer));
  if (!read) return false;
  name = platform::Utf8ToUtf16Lossless(*read);
  return true;
}

std::u16string ResolveGenerationPointer(const std::u16string& root, const std::u16string& pointer) {
  if (!IsAbsolute(root)) return std::u16string();
  const std::optional<std::string> folder = ResolvePointer(Fs(root), Fs(pointer));
  return folder ? platform::Utf8ToUtf16Lossless(*folder) : std::u16string();
}

std::u16string ResolveActiveVirusDbDir(const Environment& env, const std::u16string& fallback) {
  return ResolveActiveVirusDbDirIn(GetVirusDbRoot(env), fallback);
}

std::u16string ResolveActiveVirusDbDirIn(const std::u16string& root, const std::u16string& fallback) {
  if (IsAbsolute(root)) {
    const std::string fs_root = Fs(root);
    // An install running beside this reader may prune both generations the pointers named
    // while it looked; the current pointer has then moved on and is read again.
    constexpr int kResolveAttempts = 100;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
      const std::optional<std::string> named = ReadPointer(fs_root, kCurrentPointer);
      for (std::string_view pointer : {kCurrentPointer, kBackupPointer}) {
        if (const std::optional<std::string> folder = ResolvePointer(fs_root, pointer))
          return platform::Utf8ToUtf16Lossless(*folder);
      }
      // The name read before the attempt is compared with the pointer now. If it is unchanged, or
      // there was none, the failure is final; if it differs, an install has switched generations
      // meanwhile and another attempt can succeed. The bound on attempts keeps a reader from
      // looping forever beside a busy writer.
      if (!named || ReadPointer(fs_root, kCurrentPointer) == named) break;
    }
  }
  // The fallback folder needs a main database but no manifest, unlike a generation.
  if (IsValidVirusDbDir(fallback)) return fallback;
  return std::u16string();
}

bool ResetVirusDbStaging(const std::u16string& root, uint32_t& error, VirusDbFileOps& ops) {
  error = platform::kErrorSuccess;
  if (!IsAbsolute(root)) {
    error = kVirusDbInvalidArgument;
    return false;
  }
  error = DeleteBelow(ops, Fs(root), Join(Fs(root), kStaging), true);
  return error == platform::kErrorSuccess;
}

// The final name is given last: files and manifest go into a pending folder, are flushed and read
// back, staging is removed, and then a rename publishes the result. A folder this function leaves
// under a generation name is therefore complete, and a pending folder left by an interrupted run
// is removed by PruneVirusDbGenerations.
bool PrepareVirusDbGeneration(const std::u16string& root_w, const VirusDbManifest& manifest, std::u16string& generation,
                              std::u16string& error_text, VirusDbFileOps& ops) {
  generation.clear();
  error_text.clear();
  if (!IsAbsolute(root_w)) {
    error_text = u"invalid virus database directory";
    return false;
  }
  const std::string root = Fs(root_w);
  {
    const UniqueFd staging = OpenStoreFolder(root, {kStaging});
    if (!staging.valid() || !HasUsableMainCvdAt(staging.get())) {
      error_text = u"staging main.cvd missing or empty";
      return false;
    }
  }
  if (!manifest.HasIdentity()) {
    error_text = u"virus database manifest identity missing";
    return false;
  }
  const std::string versions = Join(root, kVersions);
  struct stat st;
  bool had_versions = ::lstat(versions.c_str(), &st) == 0;
  uint32_t e = platform::kErrorSuccess;
  if (had_versions && S_ISLNK(st.st_mode)) {
    // A link in its place would make every install fail: the link goes (never what it names)
    // and a real folder is made.
    e = ops.Unlink(versions);
    had_versions = false;
  }
  if (e == platform::kErrorSuccess) e = ops.MakeFolderChain(versions);
  // A new ".versions" is an entry of the root, so the root is synced; otherwise a power loss could
  // drop the folder together with what is put inside it.
  if (e == platform::kErrorSuccess && !had_versions) e = ops.SyncFolder(root);
  // Opening the folder again applies the link and trust checks before anything is placed in it; an
  // untrusted one is reported through the EACCES that DropUntrusted sets.
  if (e == platform::kErrorSuccess && !OpenStoreFolder(root, {kVersions}).valid()) {
    e = platform::WinErrorFromErrno(errno);
  }
  if (e != platform::kErrorSuccess) {
    error_text = platform::Utf8ToUtf16Lossless("failed to create versions directory (" + CodeText(e) + ")");
    return false;
  }

  const std::string name = std::string(kGenerationPrefix) + MakeUniqueSuffix();
  const std::string final_folder = Join(versions, name);
  const std::string pending = final_folder + std::string(kPendingSuffix);
  e = ops.MakeFolder(pending);
  if (e != platform::kErrorSuccess) {
    const bool existed_as_folder = ::lstat(pending.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    error_text = platform::Utf8ToUtf16Lossless("failed to create pending generation (" +
                                               CodeText(existed_as_folder ? 0 : e) + ")");
    return false;
  }
  auto fail = [&](std::string text) {
    // Database files already moved go with the pending folder, so after a failure from here on
    // staging has to be filled again.
    DeleteBelow(ops, versions, pending);
    error_text = platform::Utf8ToUtf16Lossless(text);
    return false;
  };

  // The file data is made durable before a pointer can ever name this generation.
  // Every database file the staging folder holds as a usable file goes in; nothing else does.
  {
    const UniqueFd staging = OpenStoreFolder(root, {kStaging});
    for (const std::string_view file : kVirusDbFileNames) {
      // If staging can no longer be opened nothing is moved, and the verification below fails for
      // want of a main database.
      if (!staging.valid() || !HasUsableFileAt(staging.get(), file)) continue;
      const std::string pending_file = Join(pending, file);
      e = MoveFileReplacing(Join(Join(root, kStaging), file), pending_file, ops);
      if (e == platform::kErrorSuccess) e = ops.SyncFile(pending_file);
      if (e != platform::kErrorSuccess)
        return fail("failed to prepare " + std::string(file) + " (" + CodeText(e) + ")");
    }
  }

  // This write also syncs the pending folder, which makes the names of the database files moved in
  // above durable along with the manifest.
  if (WriteFileAtomicallyFs(ops, Join(pending, kManifestName), FormatVirusDbManifest(manifest), false) !=
      platform::kErrorSuccess) {
    return fail("failed to prepare virus database manifest");
  }

  {
    const UniqueFd pending_fd = OpenStoreFolder(root, {kVersions, name + std::string(kPendingSuffix)});
    // The comparison uses what is on disk, so a value that does not survive being formatted and
    // parsed is caught before activation. For file_md5 "ABC" equals "abc"; tag and file_name must
    // match exactly.
    VirusDbManifest read_back;
    const bool verified = pending_fd.valid() && HasUsableMainCvdAt(pending_fd.get()) &&
                          ReadManifestAt(pending_fd.get(), read_back) && read_back.HasIdentity() &&
                          platform::EqualsIgnoringAsciiCase(read_back.file_md5, manifest.file_md5) &&
                          read_back.tag == manifest.tag && read_back.file_name == manifest.file_name;
    if (!verified) return fail("prepared virus database verification failed");
  }

  // Staging goes before the generation is published, so success also means that no staging is
  // left, and a failed cleanup drops the pending folder.
  e = DeleteBelow(ops, root, Join(root, kStaging), true);
  if (e == platform::kErrorSuccess) e = ops.SyncFolder(root);
  if (e != platform::kErrorSuccess) return fail("failed to clean staging directory (" + CodeText(e) + ")");

  e = ops.Rename(pending, final_folder);
  if (e != platform::kErrorSuccess) return fail("failed to finalize prepared generation (" + CodeText(e) + ")");
  e = ops.SyncFolder(versions);
  if (e != platform::kErrorSuccess) {
    // After the rename the pending name no longer exists, so the cleanup addresses the final
    // folder instead of calling fail.
    DeleteBelow(ops, versions, final_folder);
    error_text = platform::Utf8ToUtf16Lossless("failed to finalize prepared generation (" + CodeText(e) + ")");
    return false;
  }
  generation = platform::Utf8ToUtf16Lossless(final_folder);
  return true;
}

bool ActivateVirusDbGeneration(const std::u16string& root_w, const std::u16string& generation_w,
                               std::u16string& error_text, VirusDbFileOps& ops) {
  error_text.clear();
  bool usable = false;
  std::string root, name;
  if (IsGenerationDirUnder(root_w, generation_w)) {
    root = Fs(root_w);
    const std::string folder = LexicalFolder(generation_w);
    name = folder.substr(folder.rfind('/') + 1);
    const UniqueFd fd = OpenStoreFolder(root, {kVersions, name});
    usable = fd.valid() && IsUsableGenerationAt(fd.get());
  }
  if (!usable) {
    error_text = u"prepared virus database generation is invalid";
    return false;
  }
  // The pointer receives the folder's last component and a newline, not a path, so it does not
  // depend on where the root lies.
  if (const uint32_t e = WriteFileAtomicallyFs(ops, Join(root, kCurrentPointer), name + "\n", true)) {
    error_text = platform::Utf8ToUtf16Lossless("failed to activate virus database generation (" + CodeText(e) + ")");
    return false;
  }
  // Pruning has to follow the switch: it keeps what the two pointers name, and before the switch
  // the new generation would be deleted as unnamed.
  PruneVirusDbGenerations(root_w, ops);
  RemoveStaleTemporaries(ops, root);
  return true;
}

bool DiscardVirusDbGeneration(const std::u16string& root_w, const std::u16string& generation_w, uint32_t& error,
                              VirusDbFileOps& ops) {
  error = platform::kErrorSuccess;
  if (!IsGenerationDirUnder(root_w, generation_w)) {
    error = kVirusDbInvalidArgument;
    return false;
  }
  const std::string root = Fs(root_w);
  const std::string folder = Fs(generation_w);
  for (std::string_view pointer : {kCurrentPointer, kBackupPointer}) {
    const std::optional<std::string> named = ResolvePointer(root, pointer);
    // The folder is compared by identity, so "/s/.versions/./x" is recognised as the
    // "/s/.versions/x" that a pointer names.
    if (named && SameObject(*named, folder)) {
      error = kVirusDbNotPermitted;
      return false;
    }
  }
  error = DeleteBelow(ops, Join(root, kVersions), LexicalFolder(generation_w));
  return error == platform::kErrorSuccess;
}

void PruneVirusDbGenerations(const std::u16string& root_w, VirusDbFileOps& ops) {
  if (!IsAbsolute(root_w)) return;
  const std::string root = Fs(root_w);
  std::vector<std::string> keep;
  for (std::string_view pointer : {kCurrentPointer, kBackupPointer}) {
    if (std::optional<std::string> name = ReadPointer(root, pointer)) keep.push_back(std::move(*name));
  }
  const UniqueFd versions_fd = OpenStoreFolder(root, {kVersions});
  if (!versions_fd.valid()) return;
  bool ok = false;
  const std::vector<std::string> names = ListNames(versions_fd.get(), &ok);
  // Nothing is deleted after an incomplete listing; the next activation prunes again.
  if (!ok) return;
  const std::string versions = Join(root, kVersions);
  for (const std::string& name : names) {
    // The name must be longer than the suffix, so an entry called just ".pending" is left alone.
    // The entry's type is not looked at: a plain file "x.pending" goes as well.
    const bool pending = name.size() > kPendingSuffix.size() &&
                         name.compare(name.size() - kPendingSuffix.size(), kPendingSuffix.size(), kPendingSuffix) == 0;
    if (!pending && !IsVirusDbGenerationName(name)) continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == name;
    if (!kept) DeleteBelow(ops, versions, Join(versions, name));
  }
}

// Both paths are normalised first. With root "/s", the folder
// "/s//.versions/../.versions/generation-100-1-1-0/" becomes "/s/.versions/generation-100-1-1-0",
// whose parent equals "/s/.versions". The same folder reached through a link elsewhere has a
// different text and is refused.
bool IsGenerationDirUnder(const std::u16string& root, const std::u16string& folder) {
  if (!IsAbsolute(root) || !IsAbsolute(folder)) return false;
  const std::string normal_folder = LexicalFolder(folder);
  const std::string normal_versions = LexicalFolder(root + u"/.versions");
  if (normal_folder.empty() || normal_versions.empty()) return false;
  const size_t slash = normal_folder.rfind('/');
  return ParentOf(normal_folder) == normal_versions &&
         IsVirusDbGenerationName(std::string_view(normal_folder).substr(slash + 1));
}

bool WriteNewFileFlushed(const std::u16string& path, const std::string& bytes, uint32_t& error, VirusDbFileOps& ops) {
  error = ops.WriteNewFile(Fs(path), bytes);
  return error == platform::kErrorSuccess;
}

bool WriteFileAtomically(const std::u16string& target, const std::string& bytes, bool keep_backup, uint32_t& error,
                         VirusDbFileOps& ops) {
  error = WriteFileAtomicallyFs(ops, Fs(target), bytes, keep_backup);
  return error == platform::kErrorSuccess;
}

}  // namespace sarnovel::virus
