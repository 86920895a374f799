#include "app/virus/archive_extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "app/foundation/diagnostic_log.h"
#include "app/foundation/file_queries.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_store.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/sys/child_process.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

constexpr DiagnosticLogLevel kInfo = 0;
constexpr DiagnosticLogLevel kWarn = 1;
constexpr DiagnosticLogLevel kError = 2;
constexpr int kPollMs = 100;
constexpr int kKillWaitMs = 5000;
constexpr std::chrono::milliseconds kTimeLimit{120000};

std::atomic<int64_t> g_time_limit_ms{0};

std::u16string Wide(std::string_view text) { return platform::Utf8ToUtf16Lossless(text); }

// Owned by root or by us, and nobody else may write it.
bool IsTrustedEntry(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsTrustedTool(const std::string& candidate) {
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char real[PATH_MAX];
  if (::realpath(candidate.c_str(), real) == nullptr) return false;
  std::string folder(real);
  folder.resize(folder.rfind('/'));
  if (folder.empty()) folder = "/";
  struct stat folder_st;
  return IsTrustedEntry(st) && ::stat(folder.c_str(), &folder_st) == 0 && IsTrustedEntry(folder_st);
}

}  // namespace

std::string Find7ZipTool() {
  std::vector<std::string> candidates;
  const std::string program = platform::ProgramFolder();
  if (!program.empty()) {
    const std::string base = program == "/" ? std::string() : program;
    candidates.push_back(base + "/7zz");
    candidates.push_back(base + "/VirusWorker/7zz");
  }
  candidates.push_back("/usr/bin/7zz");
  for (const std::string& candidate : candidates) {
    if (IsTrustedTool(candidate)) return candidate;
  }
  return std::string();
}

bool ExtractArchiveWith7Zip(const std::u16string& archive_w, const std::u16string& output_w,
                            const std::atomic<bool>* cancel, std::u16string& error) {
  error.clear();
  const std::string archive = ToFileSystemPath(archive_w);
  const std::string output = ToFileSystemPath(output_w);
  if (const uint32_t e = CurrentVirusDbFileOps().MakeFolderChain(output)) {
    const std::string code = std::to_string(e);
    error = u"无法创建病毒库解压目录 (" + Wide(code) + u")";
    LogDiagnosticEvent(kError, "extract.directory_failed",
                       "path=" + output + " error_code=" + code + " error=" + std::strerror(errno));
    return false;
  }
  const std::string tool = Find7ZipTool();
  if (tool.empty()) {
    error = u"未找到 7z.exe，无法解压病毒库";
    LogDiagnosticEvent(kError, "extract.tool_missing", "");
    return false;
  }
  LogDiagnosticEvent(kInfo, "extract.start", "archive=" + archive + " output=" + output + " tool=" + tool);

  platform::ChildProcess child;
  // The archive path goes to the tool as one argument: no shell, no quoting.
  platform::ChildSpawnOptions options;
  options.argv = {tool, "x", archive, "-o" + output, "-y"};
  if (const uint32_t e = child.Start(options)) {
    error = u"启动 7z.exe 失败 (Win32=" + Wide(std::to_string(e)) + u")";
    LogDiagnosticEvent(kError, "extract.launch_failed", "win32=" + std::to_string(e) + " tool=" + tool);
    return false;
  }
  const int64_t limit_override = g_time_limit_ms.load();
  const auto limit = limit_override > 0 ? std::chrono::milliseconds(limit_override) : kTimeLimit;
  const auto launched = std::chrono::steady_clock::now();
  bool cancelled = false;
  bool timed_out = false;
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      break;
    }
    if (std::chrono::steady_clock::now() - launched >= limit) {
      timed_out = true;
      break;
    }
    if (child.Wait(kPollMs)) break;
  }
  if (cancelled || timed_out) {
    child.Kill();
    child.Wait(kKillWaitMs);
  }
  if (cancelled) {
    error = u"病毒库解压已取消";
    LogDiagnosticEvent(kWarn, "extract.cancelled", "");
    return false;
  }
  if (timed_out) {
    error = u"病毒库解压超时";
    LogDiagnosticEvent(
        kError, "extract.timed_out",
        "timeout_seconds=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    return false;
  }
  const std::string code = std::to_string(child.exit_code());
  if (child.exit_code() != 0) {
    error = u"7z 解压失败 (exit=" + Wide(code) + u")";
    LogDiagnosticEvent(kError, "extract.failed", "exit_code=" + code);
    return false;
  }
  LogDiagnosticEvent(kInfo, "extract.completed", "exit_code=0");
  return true;
}

void HoistMainCvd(const std::u16string& staging_w) {
  if (IsValidVirusDbDir(staging_w)) return;
  const std::string staging = ToFileSystemPath(staging_w);
  platform::UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return;
  DIR* dir = ::fdopendir(fd.Release());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    // A linked folder is never looked into.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string sub = staging + "/" + name;
    if (!IsValidVirusDbDir(Wide(sub))) continue;
    MoveFileReplacing(sub + "/main.cvd", staging + "/main.cvd");
    break;
  }
  ::closedir(dir);
}

void SetExtractTimeLimitForTesting(std::chrono::milliseconds limit) { g_time_limit_ms.store(limit.count()); }

}  // namespace sarnovel::virus
