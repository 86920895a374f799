/*
 * Installs an archive by preparing a new generation and activating it as the last step. An
 * optional MD5 check comes first, then the lock, the staging reset, the extraction, the
 * preparation and a comparison with the archive's listing. That listing is handed to the
 * extraction and kept for the comparison. On failure the output generation name stays empty and
 * the staging folder is reset again if extraction had begun.
 */
#include "app/virus/virus_db_install.h"

#include "app/foundation/formats/md5.h"
#include "app/virus/virus_db_install_lock.h"
#include "app/virus/virus_db_store.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

// The archive's own MD5 against the one it was given, before the store is touched.
bool ArchiveHasMd5(const std::u16string& archive, const std::string& expected, std::u16string& error_text) {
  unsigned char digest[16];
  if (!Md5OfFile(archive.c_str(), digest)) {
    error_text = u"cannot read the archive " + archive;
    return false;
  }
  char hex[260];
  Md5DigestToHex(digest, hex, true);
  if (platform::EqualsIgnoringAsciiCase(std::string_view(hex), expected)) return true;
  error_text = u"archive MD5 mismatch: expected " + platform::Utf8ToUtf16Lossless(expected) + u", archive has " +
               platform::Utf8ToUtf16Lossless(hex);
  return false;
}

}  // namespace

bool CheckGenerationAgainstArchive(const std::u16string& root, const std::u16string& generation,
                                   const ArchiveListing& listing, std::u16string& error_text, VirusDbFileOps& ops) {
  if (MatchesListedMainCvd(generation, listing)) return true;
  uint32_t code = 0;
  // `code` is dropped: the caller is told of the mismatch whether or not the discard succeeds.
  DiscardVirusDbGeneration(root, generation, code, ops);
  error_text = kVirusDbArchiveMismatch;
  return false;
}

bool InstallVirusDbArchive(const std::u16string& root, const std::u16string& archive, const VirusDbManifest& manifest,
                           const VirusDbInstallOptions& options, std::u16string& generation,
                           std::u16string& error_text) {
  generation.clear();
  if (!options.expected_md5.empty() && !ArchiveHasMd5(archive, options.expected_md5, error_text)) return false;
  VirusDbFileOps& ops = options.file_ops != nullptr ? *options.file_ops : RealVirusDbFileOps();
  VirusDbInstallLock lock;
  // `lock` is local, so it is held across all the steps below, cleanup included, until the
  // function returns.
  if (!lock.Acquire(root, options.lock_wait, error_text, ops)) return false;
  uint32_t code = 0;
  if (!ResetVirusDbStaging(root, code, ops)) {
    error_text = u"cannot clear the staging folder (" + platform::Utf8ToUtf16Lossless(std::to_string(code)) + u")";
    return false;
  }
  const std::u16string staging = root + u"/.staging";
  ArchiveListing listing;
  ExtractOptions extract;
  extract.max_unpacked_bytes = options.max_unpacked_bytes;
  extract.listing = &listing;
  extract.file_ops = &ops;
  std::u16string prepared;
  bool ok = ExtractArchiveWith7Zip(archive, staging, options.cancel, error_text, extract);
  if (ok) {
    HoistMainCvd(staging, ops);
    // The && skips the check when preparation fails. A failed check discards `prepared` itself, so
    // the branch below sees only a generation that passed.
    ok = PrepareVirusDbGeneration(root, manifest, prepared, error_text, ops) &&
         CheckGenerationAgainstArchive(root, prepared, listing, error_text, ops);
  }
  if (ok) {
    if (ActivateVirusDbGeneration(root, prepared, error_text, ops)) {
      generation = prepared;
      return true;
    }
    // Neither cleanup call receives `error_text`, so the caller reads the reason given by the
    // activation or the earlier step that failed.
    DiscardVirusDbGeneration(root, prepared, code, ops);
  }
  // Nothing a failed install extracted stays behind.
  ResetVirusDbStaging(root, code, ops);
  return false;
}

}  // namespace sarnovel::virus
