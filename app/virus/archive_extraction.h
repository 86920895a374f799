// Unpacking the downloaded virus-database archive with Debian's 7-Zip ("7zz"), which runs as a
// child process; nothing of it is linked in.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace sarnovel::virus {

// The first regular file among "7zz" in the program folder, "7zz" in its "VirusWorker" folder
// and /usr/bin/7zz whose folder (after links) and file belong to root or to us and cannot be
// written by others; empty when there is none.
std::string Find7ZipTool();

// Runs {tool, "x", archive, "-o<output>", "-y"} with standard input, output and error on
// /dev/null (so an encrypted archive fails instead of waiting for a password), looking at the
// cancel flag every 100 ms. Cancel or the time limit (120 s) kills the tool and waits up to
// 5 s for it. True when the tool ended with exit code 0; otherwise `error` holds the text the
// installer shows. Every outcome is written to the diagnostic event log.
bool ExtractArchiveWith7Zip(const std::u16string& archive, const std::u16string& output,
                            const std::atomic<bool>* cancel, std::u16string& error);

// When the staging folder holds no usable "main.cvd" but one of its subfolders (one level,
// never through a link) does, moves that file up into the staging folder.
void HoistMainCvd(const std::u16string& staging);

// Replaces the 120 s limit (zero restores it).
void SetExtractTimeLimitForTesting(std::chrono::milliseconds limit);

}  // namespace sarnovel::virus
