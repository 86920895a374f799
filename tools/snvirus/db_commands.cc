#include <cstdio>
#include <string>

#include "app/virus/archive_extraction.h"
#include "app/virus/virus_db_store.h"
#include "platform/text/utf.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

using platform::Utf16ToUtf8Lossless;
using platform::Utf8ToUtf16Lossless;

int Fail(const std::string& what) {
  std::fprintf(stderr, "snvirus: %s\n", what.c_str());
  return 1;
}

}  // namespace

int DbInstall(const std::vector<std::string>& args) {
  if (args.size() != 3) return Fail("usage: snvirus db-install ARCHIVE MD5 TAG");
  const std::string& archive = args[0];
  if (archive.empty() || archive.front() != '/') return Fail("the archive path must be absolute");
  const std::u16string root = virus::GetVirusDbRoot();
  if (root.empty()) return Fail("no virus-database store: neither XDG_DATA_HOME nor HOME is known");

  uint32_t code = 0;
  if (!virus::ResetVirusDbStaging(root, code))
    return Fail("cannot clear the staging folder (" + std::to_string(code) + ")");
  const std::u16string staging = root + u"/.staging";
  std::u16string error;
  std::fprintf(stderr, "extracting %s\n", archive.c_str());
  if (!virus::ExtractArchiveWith7Zip(Utf8ToUtf16Lossless(archive), staging, &g_cancel, error)) {
    return Fail(Utf16ToUtf8Lossless(error));
  }
  virus::HoistMainCvd(staging);
  const virus::VirusDbManifest manifest{args[1], args[2], archive.substr(archive.rfind('/') + 1)};
  std::u16string generation;
  if (!virus::PrepareVirusDbGeneration(root, manifest, generation, error)) return Fail(Utf16ToUtf8Lossless(error));
  if (!virus::ActivateVirusDbGeneration(root, generation, error)) {
    virus::DiscardVirusDbGeneration(root, generation, code);
    return Fail(Utf16ToUtf8Lossless(error));
  }
  std::printf("%s\n", Utf16ToUtf8Lossless(generation).c_str());
  return 0;
}

int DbActive(const std::vector<std::string>& args) {
  if (!args.empty()) return Fail("usage: snvirus db-active");
  const std::u16string active = virus::ResolveActiveVirusDbDir(virus::GetLegacyVirusDbDir());
  if (active.empty()) return Fail("no usable virus database");
  std::printf("%s\n", Utf16ToUtf8Lossless(active).c_str());
  virus::VirusDbManifest manifest;
  if (virus::ReadVirusDbManifest(active, manifest)) {
    std::printf("file_md5=%s\ntag=%s\nfile_name=%s\n", manifest.file_md5.c_str(), manifest.tag.c_str(),
                manifest.file_name.c_str());
  }
  return 0;
}

}  // namespace sarnovel::snvirus
