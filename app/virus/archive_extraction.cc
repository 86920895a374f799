/*
 * Unpacks an archive in two runs of an external 7-Zip: a listing that tells how many bytes to
 * expect, then an extraction that is held to that number while it runs. ExtractArchiveWith7Zip
 * drives both through ToolRun, with one descriptor of the chosen tool and one deadline shared
 * between them. ParseArchiveListing turns the text of the first run into a total and the main.cvd
 * entries worth knowing. HoistMainCvd and MatchesListedMainCvd then work on the folder the
 * extraction has filled. A failing step puts its text in `error`, logs an event and returns false,
 * which ends the extraction there.
 */
#include "app/virus/archive_extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/file_queries.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_store.h"
#include "platform/fs/directory.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/sys/child_process.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

// The longest single pause in ToolRun::Run, so also about how late a cancel or the deadline is
// noticed.
constexpr int kPollMs = 100;
// How long a killed tool is waited for before Run returns regardless.
constexpr int kKillWaitMs = 5000;
// The listing of a real database is a few KiB; a hostile one could be endless.
constexpr size_t kMaxListingBytes = 16u << 20;

// Returns false so that callers can end with `return TooLarge(...)`. While the tool runs, `limit`
// is the size the listing announced; before that it is the configured maximum.
bool TooLarge(uint64_t bytes, uint64_t limit, bool while_running, std::u16string& error) {
  error = u"病毒库解压后过大 (" + platform::Utf8ToUtf16Lossless(std::to_string(bytes)) + u" 字节，上限 " +
          platform::Utf8ToUtf16Lossless(std::to_string(limit)) + u" 字节)";
  LogDiagnosticEvent(kLogError, "extract.too_large",
                     "unpacked_bytes=" + std::to_string(bytes) + " limit_bytes=" + std::to_string(limit) +
                         " while_running=" + (while_running ? "true" : "false"));
  return false;
}

// Bytes of the regular files below the folder (never through a link), the archive itself left
// out; stops counting once past `stop`.
uint64_t ExtractedBytes(int folder_fd, const struct stat& archive, uint64_t stop, int depth = 0) {
  uint64_t total = 0;
  // Each level keeps a descriptor and a stack frame, so the depth an archive can ask for has to be
  // bounded.
  if (depth > 64) return total;
  platform::ForEachEntry(folder_fd, [&](const char* name, platform::EntryKind kind) {
    struct stat st;
    if (kind == platform::EntryKind::kDirectory) {
      // O_NOFOLLOW because the tool is still writing: the name may have become a link since the
      // entry was read.
      platform::UniqueFd sub(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The subfolder gets what is left of the budget: with `stop` 100 and 30 bytes counted so far
      // it may count up to 70. The std::min keeps the unsigned subtraction from wrapping.
      if (sub.valid()) total += ExtractedBytes(sub.get(), archive, stop - std::min(stop, total), depth + 1);
    } else if (kind == platform::EntryKind::kFile && ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               !(st.st_dev == archive.st_dev && st.st_ino == archive.st_ino)) {
      total += static_cast<uint64_t>(st.st_size);
    }
    return total <= stop;
  });
  return total;
}

// What the tool may write while it extracts.
struct ExtractWatch {
  std::string output;
  std::string archive;
  // The ceiling for the output folder; reaching it exactly is still allowed.
  uint64_t announced_bytes = 0;
};

// One run of the tool: polled every 100 ms against the cancel flag, the time limit and, while
// extracting, the bytes written; its standard output collected when asked for.
class ToolRun {
 public:
  // `deadline` is shared by every run of one extraction: the listing and the extraction
  // together have the one limit.
  // `tool_fd` is the tool the trust check judged: the run starts it, not its path.
  ToolRun(std::string tool, int tool_fd, std::chrono::milliseconds limit,
          std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel)
      : tool_(std::move(tool)), tool_fd_(tool_fd), limit_(limit), deadline_(deadline), cancel_(cancel) {}

  // `out` and `watch` select the mode: the listing passes `out` and has its standard output
  // collected through a pipe, the extraction passes `watch` and has its folder measured. A failed
  // run leaves whatever the tool had already written in place.
  bool Run(std::vector<std::string> argv, std::string* out, const ExtractWatch* watch, std::u16string& error) {
    platform::ChildSpawnOptions options;
    options.argv = std::move(argv);
    options.program_fd = tool_fd_;
    platform::UniqueFd read_end, write_end;
    if (out != nullptr) {
      int fds[2];
      // Close-on-exec keeps stray copies of the ends out of other children; a copied write end
      // would hold back the end of file.
      if (::pipe2(fds, O_CLOEXEC) != 0) return LaunchFailed(platform::WinErrorFromErrno(errno), error);
      read_end.Reset(fds[0]);
      write_end.Reset(fds[1]);
      // Our end never blocks, so the cancel flag and the time limit are looked at in time.
      ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);
      options.stdout_fd = write_end.get();
    }
    // Device and inode of the archive, so that one lying inside the output folder is not counted
    // as extracted.
    struct stat archive_st {};
    platform::UniqueFd output_fd;
    if (watch != nullptr) {
      ::stat(watch->archive.c_str(), &archive_st);
      // Opened before the start and kept, so each poll measures the same folder even if its path
      // changes.
      output_fd.Reset(::open(watch->output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    platform::ChildProcess child;
    if (const uint32_t e = child.Start(options)) return LaunchFailed(e, error);
    // Our copy of the write end has to go, or the pipe would never report end of file after the
    // tool is done.
    write_end.Reset();
    // kExited also stands for a wait that failed; wait_error() tells the two apart below.
    enum class End { kExited, kCancelled, kTimedOut, kTooMuchOutput, kTooLarge } end = End::kExited;
    uint64_t extracted = 0;
    for (;;) {
      // Looked at before the deadline, so a cancel wins when both apply. A flag set before the
      // call still lets the tool start, then kills it in the first round.
      if (cancel_ != nullptr && cancel_->load()) {
        end = End::kCancelled;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline_) {
        end = End::kTimedOut;
        break;
      }
      if (read_end.valid()) {
        if (!Drain(read_end, *out)) {
          end = End::kTooMuchOutput;
          break;
        }
      }
      if (output_fd.valid()) {
        extracted = ExtractedBytes(output_fd.get(), archive_st, watch->announced_bytes);
        if (extracted > watch->announced_bytes) {
          end = End::kTooLarge;
          break;
        }
      }
      // With the pipe open Drain has already paused for up to 100 ms, so this only asks. Without a
      // pipe, or once it is closed, this wait is the loop's pause.
      if (child.Wait(read_end.valid() ? 0 : kPollMs)) break;
    }
    if (end != End::kExited) {
      child.Kill();
      // Collects the killed process, so that its exit code can be read below.
      child.Wait(kKillWaitMs);
    } else {
      // The rest of what the tool wrote before it ended.
      for (int i = 0; i < 50 && read_end.valid(); ++i) {
        // Drain closes the pipe at end of file, which ends the loop. The 50 rounds, about 5 s when
        // nothing arrives, are for a pipe that some other process still holds open.
        if (!Drain(read_end, *out)) {
          end = End::kTooMuchOutput;
          break;
        }
      }
    }
    exit_code_ = child.exit_code();
    switch (end) {
      case End::kCancelled:
        error = u"病毒库解压已取消";
        LogDiagnosticEvent(kLogWarn, "extract.cancelled", "");
        return false;
      case End::kTimedOut:
        error = u"病毒库解压超时";
        // The limit is logged in whole seconds, cut off: 120000 ms gives 120, 300 ms gives 0.
        LogDiagnosticEvent(
            kLogError, "extract.timed_out",
            "timeout_seconds=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()));
        return false;
      case End::kTooMuchOutput:
        // Shown as an ordinary tool failure; the log's output=too_long tells the difference.
        error = u"7z 解压失败 (exit=" + platform::Utf8ToUtf16Lossless(std::to_string(exit_code_)) + u")";
        LogDiagnosticEvent(kLogError, "extract.list_failed",
                           "exit_code=" + std::to_string(exit_code_) + " output=too_long");
        return false;
      case End::kTooLarge:
        // `watch` is set here, since this end is reached only through output_fd, which is opened
        // for a watch.
        return TooLarge(extracted, watch->announced_bytes, true, error);
      case End::kExited:
        break;
    }
    // Has to come before the exit code, which says nothing about the tool when the wait itself
    // failed.
    if (child.wait_error() != 0) {
      const std::string code = std::to_string(platform::WinErrorFromErrno(child.wait_error()));
      error = u"等待 7z.exe 失败 (Win32=" + platform::Utf8ToUtf16Lossless(code) + u")";
      LogDiagnosticEvent(kLogError, "extract.wait_failed", "win32=" + code);
      return false;
    }
    if (exit_code_ != 0) {
      const std::string code = std::to_string(exit_code_);
      error = u"7z 解压失败 (exit=" + platform::Utf8ToUtf16Lossless(code) + u")";
      // `out` is given for the listing alone, so it tells which of the two steps failed.
      LogDiagnosticEvent(kLogError, out != nullptr ? "extract.list_failed" : "extract.failed", "exit_code=" + code);
      return false;
    }
    return true;
  }

  int exit_code() const { return exit_code_; }

 private:
  // Also used for a pipe that could not be made, before there is a child.
  bool LaunchFailed(uint32_t e, std::u16string& error) {
    error = u"启动 7z.exe 失败 (Win32=" + platform::Utf8ToUtf16Lossless(std::to_string(e)) + u")";
    LogDiagnosticEvent(kLogError, "extract.launch_failed", "win32=" + std::to_string(e) + " tool=" + tool_);
    return false;
  }

  // Reads what the pipe holds, waiting up to one poll interval for it; false past the cap.
  static bool Drain(platform::UniqueFd& pipe, std::string& out) {
    pollfd p{pipe.get(), POLLIN, 0};
    // A timeout and a poll broken off by a signal both count as nothing to read; the caller's loop
    // comes round again.
    if (::poll(&p, 1, kPollMs) <= 0) return true;
    char buffer[65536];
    // Reads until the pipe is empty, which relies on the O_NONBLOCK set in Run: a blocking
    // descriptor would hang here instead of giving EAGAIN.
    for (;;) {
      const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) {
        // At end of file the pipe would be ready in every poll and Run would spin; closing it
        // makes Run pause on the child instead.
        if (n == 0) pipe.Reset();
        return true;
      }
      out.append(buffer, static_cast<size_t>(n));
      // Checked after each block, so the text passes the cap by at most one 64 KiB buffer.
      if (out.size() > kMaxListingBytes) return false;
    }
  }

  std::string tool_;
  // Borrowed: the caller keeps it open until its last Run has started the tool.
  int tool_fd_;
  // Serves the log text; deadline_ is what stops a run.
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>* cancel_;
  // Non-zero until a run has ended, so a tool that never started cannot look successful.
  int exit_code_ = 1;
};

// A non-empty regular "main.cvd" in the folder, whatever its modes (7-Zip's, not yet closed).
bool HasMainCvdFile(const std::string& folder) {
  struct stat st;
  // lstat looks at the name itself, so a link called main.cvd is no regular file here, whatever it
  // leads to.
  return ::lstat((folder + "/main.cvd").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The tool and every folder from its own up to `top` (where a link leads too) belong to root or
// to us and nobody else may write them; `fd` is the file that was judged.
bool OpenTrustedTool(const std::string& candidate, const std::string& top, platform::UniqueFd* fd) {
  return platform::OpenTrustedFile(candidate, top, fd).trusted;
}

// The first tool that passes, opened; empty when none does.
std::string Open7ZipTool(platform::UniqueFd* fd) {
  struct Candidate {
    std::string path;
    std::string top;  // judged from here down, as the worker beside it is
  };
  std::vector<Candidate> candidates;
  const std::string program = platform::ProgramFolder();
  if (!program.empty()) {
    // For the root folder the base is empty, giving "/7zz" and not "//7zz".
    const std::string base = program == "/" ? std::string() : program;
    candidates.push_back({base + "/7zz", program});
    candidates.push_back({base + "/VirusWorker/7zz", program});
  }
  candidates.push_back({"/usr/bin/7zz", "/usr/bin"});
  for (const Candidate& candidate : candidates) {
    if (OpenTrustedTool(candidate.path, candidate.top, fd)) return candidate.path;
  }
  return std::string();
}

}  // namespace

// The descriptor is closed on return, so the path is for information; an extraction does its own
// search and keeps the file open.
std::string Find7ZipTool() {
  platform::UniqueFd fd;
  return Open7ZipTool(&fd);
}

// Collects `key = value` lines into pending fields and closes the entry at a blank line, at the
// next Path or at the end of the text. Other keys are skipped.
bool ParseArchiveListing(std::string_view text, ArchiveListing& listing) {
  listing = ArchiveListing();
  // The block above the dashes describes the archive itself and has a Path of its own, which must
  // not be taken for an entry.
  const size_t marker = text.find("\n----------\n");
  if (marker == std::string_view::npos) return false;
  // Ten dashes and the two newlines around them.
  text.remove_prefix(marker + 12);
  std::string path, attributes, folder;
  std::optional<uint64_t> size;
  std::optional<uint32_t> crc;
  auto flush = [&] {
    // Formats mark folders differently: by `Folder = +` or by attributes that begin with D.
    const bool is_folder = folder == "+" || (!attributes.empty() && attributes.front() == 'D');
    if (!path.empty() && !is_folder) {
      // An entry without a readable size counts as zero bytes.
      const uint64_t bytes = size.value_or(0);
      // Stays at the maximum instead of wrapping, so huge announced sizes cannot add up to a small
      // total that passes the limit.
      listing.total_bytes = bytes > UINT64_MAX - listing.total_bytes ? UINT64_MAX : listing.total_bytes + bytes;
      std::string_view p(path);
      while (p.substr(0, 2) == "./") p.remove_prefix(2);
      const size_t slash = p.find('/');
      const bool top = p == "main.cvd";
      // "db/main.cvd" passes: after the first slash only the name is left. "a/b/main.cvd" leaves
      // "b/main.cvd" and fails, and "/main.cvd" fails because nothing precedes its slash.
      const bool one_down = slash != std::string_view::npos && slash > 0 && p.substr(slash + 1) == "main.cvd";
      if (top || one_down) listing.main_cvds.push_back({bytes, crc});
    }
    // With the path empty another flush adds nothing, so a blank line followed by a Path does not
    // count an entry twice.
    path.clear(), attributes.clear(), folder.clear(), size.reset(), crc.reset();
  };
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      flush();
      continue;
    }
    // Split at the first separator, so a path that contains " = " itself stays whole.
    const size_t eq = line.find(" = ");
    const std::string_view key = line.substr(0, eq == std::string_view::npos ? line.size() : eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 3);
    if (key == "Path") {
      flush();
      path = value;
    } else if (key == "Size") {
      uint64_t v = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), v).ec == std::errc()) size = v;
    } else if (key == "CRC") {
      uint32_t v = 0;
      // Hexadecimal without a prefix. An empty value leaves `crc` unset, and the size alone is
      // compared later.
      const auto parsed = std::from_chars(value.data(), value.data() + value.size(), v, 16);
      if (!value.empty() && parsed.ec == std::errc()) crc = v;
    } else if (key == "Attributes") {
      attributes = value;
    } else if (key == "Folder") {
      folder = value;
    }
  }
  // The last entry may end with the text, without a blank line.
  flush();
  return true;
}

// Reads the whole file for its length and CRC; one listed entry that agrees is enough.
bool MatchesListedMainCvd(const std::u16string& folder, const ArchiveListing& listing) {
  platform::UniqueFd dir(::open(ToFileSystemPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return false;
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name, which the S_ISREG test then
  // turns away.
  platform::UniqueFd fd(::openat(dir.get(), "main.cvd", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> block(1 << 20);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    crc = ::crc32(crc, block.data(), static_cast<uInt>(n));
    total += static_cast<uint64_t>(n);
  }
  for (const ArchiveListing::File& file : listing.main_cvds) {
    if (file.size == total && (!file.crc || *file.crc == static_cast<uint32_t>(crc))) return true;
  }
  return false;
}

bool ExtractArchiveWith7Zip(const std::u16string& archive_w, const std::u16string& output_w,
                            const std::atomic<bool>* cancel, std::u16string& error, const ExtractOptions& options) {
  error.clear();
  const std::string archive = ToFileSystemPath(archive_w);
  const std::string output = ToFileSystemPath(output_w);
  VirusDbFileOps& ops = options.file_ops != nullptr ? *options.file_ops : RealVirusDbFileOps();
  // Comes first because the free-space check below asks about this folder.
  if (const uint32_t e = ops.MakeFolderChain(output)) {
    const std::string code = std::to_string(e);
    error = u"无法创建病毒库解压目录 (" + platform::Utf8ToUtf16Lossless(code) + u")";
    LogDiagnosticEvent(kLogError, "extract.directory_failed",
                       "path=" + output + " error_code=" + code + " error=" + std::strerror(errno));
    return false;
  }
  platform::UniqueFd tool_fd;
  const std::string tool = Open7ZipTool(&tool_fd);
  if (tool.empty()) {
    error = u"未找到 7z.exe，无法解压病毒库";
    LogDiagnosticEvent(kLogError, "extract.tool_missing", "");
    return false;
  }
  LogDiagnosticEvent(kLogInfo, "extract.start", "archive=" + archive + " output=" + output + " tool=" + tool);

  const auto limit = options.time_limit;
  // Fixed once, before the listing: if that takes 1 s of a 1.5 s limit, the extraction has 0.5 s
  // left.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ToolRun listing_run(tool, tool_fd.get(), limit, deadline, cancel);
  std::string listing_text;
  if (!listing_run.Run({tool, "l", "-slt", archive}, &listing_text, nullptr, error)) return false;
  ArchiveListing listing;
  // Exit code 0 without an entry list is a failure too, as there would be no size to hold the
  // extraction to.
  if (!ParseArchiveListing(listing_text, listing)) {
    error = u"7z 解压失败 (exit=" + platform::Utf8ToUtf16Lossless(std::to_string(listing_run.exit_code())) + u")";
    LogDiagnosticEvent(kLogError, "extract.list_failed", "exit_code=" + std::to_string(listing_run.exit_code()));
    return false;
  }
  // Handed over before the size checks, so the caller has it even when the archive is refused.
  if (options.listing != nullptr) *options.listing = listing;
  if (listing.total_bytes > options.max_unpacked_bytes) {
    return TooLarge(listing.total_bytes, options.max_unpacked_bytes, false, error);
  }
  struct statvfs fs;
  if (::statvfs(output.c_str(), &fs) == 0) {
    // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 bytes are 4096000
    // bytes.
    const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (listing.total_bytes > free_bytes) {
      error = u"磁盘空间不足，无法解压病毒库 (需要 " +
              platform::Utf8ToUtf16Lossless(std::to_string(listing.total_bytes)) + u" 字节，可用 " +
              platform::Utf8ToUtf16Lossless(std::to_string(free_bytes)) + u" 字节)";
      LogDiagnosticEvent(
          kLogError, "extract.no_space",
          "unpacked_bytes=" + std::to_string(listing.total_bytes) + " free_bytes=" + std::to_string(free_bytes));
      return false;
    }
  }

  // The archive path goes to the tool as one argument: no shell, no quoting.
  ToolRun extract_run(tool, tool_fd.get(), limit, deadline, cancel);
  // The ceiling is the announced total, not the larger configured maximum: a tool that writes more
  // than it listed is stopped.
  const ExtractWatch watch{output, archive, listing.total_bytes};
  if (!extract_run.Run({tool, "x", archive, "-o" + output, "-y"}, nullptr, &watch, error)) return false;
  LogDiagnosticEvent(kLogInfo, "extract.completed", "exit_code=0");
  return true;
}

// Reports nothing: callers judge the folder afterwards.
void HoistMainCvd(const std::u16string& staging_w, VirusDbFileOps& ops) {
  const std::string staging = ToFileSystemPath(staging_w);
  if (!HasMainCvdFile(staging)) {
    platform::UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return;
    // The stream takes over the descriptor, so closedir closes it.
    DIR* dir = ::fdopendir(fd.Release());
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name(entry->d_name);
      if (name == "." || name == "..") continue;
      struct stat st;
      // A linked folder is never looked into.
      if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
      const std::string sub = staging + "/" + name;
      if (!HasMainCvdFile(sub)) continue;
      // The first match in readdir order is taken, and the search ends whether or not the move
      // worked.
      MoveFileReplacing(sub + "/main.cvd", staging + "/main.cvd", ops);
      break;
    }
    ::closedir(dir);
  }
  // Checked and changed through one descriptor, so the modes are changed on the very file that was
  // judged.
  platform::UniqueFd main(::open((staging + "/main.cvd").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  // Only an owner may change modes, hence the uid test. A file with 0666 ends up with 0644.
  if (main.valid() && ::fstat(main.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::fchmod(main.get(), st.st_mode & 07777 & ~(S_IWGRP | S_IWOTH));
  }
}

}  // namespace sarnovel::virus
