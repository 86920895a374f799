// Unpacking the downloaded virus-database archive with Debian's 7-Zip ("7zz"), which runs as a
// child process; nothing of it is linked in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/virus/virus_db_file_ops.h"

namespace sarnovel::virus {

// The first regular file among "7zz" in the program folder, "7zz" in its "VirusWorker" folder
// and /usr/bin/7zz whose folder (after links) and file belong to root or to us and cannot be
// written by others; empty when there is none.
std::string Find7ZipTool();

// Generous for a real signature database; a setting can lower or raise it.
inline constexpr uint64_t kDefaultMaxUnpackedBytes = uint64_t{4} << 30;

// What `7zz l -slt` says an archive holds.
struct ArchiveListing {
  struct File {
    uint64_t size = 0;
    std::optional<uint32_t> crc;  // not every format records one
  };
  uint64_t total_bytes = 0;     // the files' sizes added up
  std::vector<File> main_cvds;  // "main.cvd" at the top or one folder down
};

struct ExtractOptions {
  uint64_t max_unpacked_bytes = kDefaultMaxUnpackedBytes;
  // For the listing and the extraction together.
  std::chrono::milliseconds time_limit{120000};
  ArchiveListing* listing = nullptr;  // filled from the listing when given
  VirusDbFileOps* file_ops = nullptr;  // makes the output folder; null: the real operations
};

// Lists the archive first ({tool, "l", "-slt", archive}); an archive whose files add up to
// more than `max_unpacked_bytes` or than the output folder's free space is refused before
// anything is extracted. Then runs {tool, "x", archive, "-o<output>", "-y"} with standard
// input, output and error on /dev/null (so an encrypted archive fails instead of waiting for
// a password), looking at the cancel flag and at what has been extracted every 100 ms: more
// than the listing announced kills the tool. Cancel or the time limit (from the listing's
// start) kills the tool and waits up to 5 s for
// it. True when the tool ended with exit code 0; otherwise `error`
// holds the text the installer shows. Every outcome is written to the diagnostic event log.
bool ExtractArchiveWith7Zip(const std::u16string& archive, const std::u16string& output,
                            const std::atomic<bool>* cancel, std::u16string& error,
                            const ExtractOptions& options = ExtractOptions());

// The `7zz l -slt` text read into a listing; false when it holds no entry list.
bool ParseArchiveListing(std::string_view text, ArchiveListing& listing);

// The folder's "main.cvd" (never through a link) has the size and CRC of a main.cvd the
// listing names: the file is the one this archive holds.
bool MatchesListedMainCvd(const std::u16string& folder, const ArchiveListing& listing);

// When the staging folder holds no usable "main.cvd" but one of its subfolders (one level,
// never through a link) does, moves that file up into the staging folder. A "main.cvd" of
// ours then loses its group and other write bits (7-Zip gives files the modes the archive
// asks for), so the store can trust it.
void HoistMainCvd(const std::u16string& staging, VirusDbFileOps& ops = RealVirusDbFileOps());

}  // namespace sarnovel::virus
