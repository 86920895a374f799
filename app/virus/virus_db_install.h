// One install of an archive that is already on disk into the store, as `snvirus db-install`
// runs it; the downloader runs the same steps around its download.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "app/virus/archive_extraction.h"
#include "app/virus/virus_db_names.h"

namespace sarnovel::virus {

inline constexpr char16_t kVirusDbArchiveMismatch[] = u"prepared virus database does not match its archive";

struct VirusDbInstallOptions {
  std::chrono::milliseconds lock_wait{std::chrono::seconds(30)};
  // When set, the archive's MD5 must equal it (ASCII case ignored) before the store is touched.
  std::string expected_md5;
  uint64_t max_unpacked_bytes = kDefaultMaxUnpackedBytes;
  const std::atomic<bool>* cancel = nullptr;
  // What changes the store; null: the real operations.
  VirusDbFileOps* file_ops = nullptr;
};

// With an expected MD5, an archive that cannot be read or whose MD5 differs is refused before
// anything else ("archive MD5 mismatch: expected E, archive has A"). Then, under the store's
// lock (VirusDbInstallLock): reset ".staging", extract the archive into it
// (bounded by its listing), hoist "main.cvd", prepare the generation, check its "main.cvd"
// against the archive's listing, activate. A failure removes ".staging" with all it holds and
// any prepared generation. True with the new active generation.
bool InstallVirusDbArchive(const std::u16string& root, const std::u16string& archive, const VirusDbManifest& manifest,
                           const VirusDbInstallOptions& options, std::u16string& generation,
                           std::u16string& error_text);

// The check before a generation is activated: its "main.cvd" is the one the archive holds.
// On a mismatch the generation is discarded and `error_text` set.
bool CheckGenerationAgainstArchive(const std::u16string& root, const std::u16string& generation,
                                   const ArchiveListing& listing, std::u16string& error_text,
                                   VirusDbFileOps& ops = RealVirusDbFileOps());

}  // namespace sarnovel::virus
