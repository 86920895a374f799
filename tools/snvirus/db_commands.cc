/*
 * Implements the two database subcommands and the message for a missing virus database. Installing
 * checks the arguments first, then the archive on disk, then the store folder, and only after that
 * hands over to the installer; showing the active database resolves its folder and adds the
 * manifest where one can be read. Errors and the progress note go to standard error, so standard
 * output carries nothing but the result.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/virus/system_virus_db.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_install.h"
#include "app/virus/virus_db_store.h"
#include "platform/text/utf.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/tool_texts.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

using platform::Utf8ToUtf16Lossless;

// Prints the message and hands the exit code back, so a caller can report and leave in one return.
// The default suits a run that failed midway; bad arguments pass kExitUsage.
int Fail(const std::string& what, int code = tools::kExitPartial) {
  std::fprintf(stderr, "snvirus: %s\n", what.c_str());
  return code;
}

}  // namespace

std::string NoDatabaseMessage(const Environment& env) {
  const std::string store = tools::Printable(virus::GetVirusDbRoot(env));
  const std::string legacy = tools::Printable(virus::GetLegacyVirusDbDir(env));
  std::string text = "no usable virus database in " + (store.empty() ? std::string("(no data folder known)") : store) +
                     " or " + (legacy.empty() ? std::string("(no program folder known)") : legacy) +
                     " (install one with db-install, or give --database DIR)";
  // The system's folder, which the window installs from without a resource service: what it holds.
  const std::string folder = virus::LoadSystemVirusDbFolder(env);
  const std::string system = tools::Printable(folder);
  virus::SystemDbFiles files;
  std::string detail;
  // Three outcomes return their own ending from inside the switch; kUntrusted breaks out to the
  // return below, which gives the reason from `detail`.
  switch (virus::ScanSystemVirusDb(folder, files, detail)) {
    case virus::SystemDbScan::kFound:
      return text + "; the system's ClamAV folder " + system + " holds one, not installed yet";
    case virus::SystemDbScan::kMissing:
      return text + "; the system's ClamAV folder " + system + (files.no_folder ? " does not exist" : " holds none");
    case virus::SystemDbScan::kDamaged:
      return text + "; the system's ClamAV folder " + system + " holds a damaged one (" + tools::Printable(detail) +
             ")";
    case virus::SystemDbScan::kUntrusted:
      break;
  }
  // Keeps what follows the first '=' in `detail`: "a=b" gives "b". Without a '=', find returns
  // npos, npos + 1 wraps to 0 and the whole text is shown.
  return text + "; the system's ClamAV folder " + system +
         " is not used: " + tools::Printable(detail.substr(detail.find('=') + 1));
}

int DbInstall(const Environment& env, const std::vector<std::string>& args) {
  if (args.size() != 3) return Fail("usage: snvirus db-install ARCHIVE MD5 TAG", tools::kExitUsage);
  const std::string& archive = args[0];
  // The empty test must come first, since front() needs at least one character. The leading '/'
  // also guarantees that the rfind below finds a slash.
  if (archive.empty() || archive.front() != '/') return Fail("the archive path must be absolute", tools::kExitUsage);
  // 7-Zip would only answer with its exit code for a file that is not there.
  struct stat st;
  if (::stat(archive.c_str(), &st) != 0) {
    std::string text = tools::ToolTexts::ForUserLocale().TrUtf8(u"找不到压缩包：%s", tools::kReportContext);
    // The path is put in by replacing the placeholder, not by a printf format taken from a
    // translation; a translation without "%s" is printed as it stands.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, tools::Printable(archive));
    return Fail(text, tools::kExitUsage);
  }
  // stat follows symbolic links, so a link to a regular file passes, while a folder or a pipe is
  // refused.
  if (!S_ISREG(st.st_mode))
    return Fail("the archive is not a regular file: " + tools::Printable(archive), tools::kExitUsage);
  const std::u16string root = virus::GetVirusDbRoot(env);
  if (root.empty()) return Fail("no virus-database store: neither XDG_DATA_HOME nor HOME is known", tools::kExitUsage);

  // The manifest records the MD5 and tag as given, and the bare file name: "/tmp/db.7z" becomes
  // "db.7z".
  const virus::VirusDbManifest manifest{args[1], args[2], archive.substr(archive.rfind('/') + 1)};
  virus::VirusDbInstallOptions options;
  options.expected_md5 = args[1];
  options.max_unpacked_bytes = virus::LoadMaxUnpackedBytes(env);
  options.cancel = &tools::InterruptFlag();
  std::fprintf(stderr, "checking and extracting %s\n", tools::Printable(archive).c_str());
  std::u16string generation, error;
  if (!virus::InstallVirusDbArchive(root, Utf8ToUtf16Lossless(archive), manifest, options, generation, error)) {
    return Fail(tools::Printable(error), tools::Interrupted() ? tools::kExitInterrupted : tools::kExitPartial);
  }
  std::printf("%s\n", tools::Printable(generation).c_str());
  return 0;
}

int DbActive(const Environment& env, const std::vector<std::string>& args) {
  if (!args.empty()) return Fail("usage: snvirus db-active", tools::kExitUsage);
  const std::u16string active = virus::ResolveActiveVirusDbDir(env, virus::GetLegacyVirusDbDir(env));
  if (active.empty()) return Fail(NoDatabaseMessage(env), tools::kExitUsage);
  std::printf("%s\n", tools::Printable(active).c_str());
  virus::VirusDbManifest manifest;
  // The manifest is optional here: a folder without a readable one is still printed, and the exit
  // code stays 0.
  if (virus::ReadVirusDbManifest(active, manifest)) {
    std::printf("file_md5=%s\ntag=%s\nfile_name=%s\n", tools::Printable(manifest.file_md5).c_str(),
                tools::Printable(manifest.tag).c_str(), tools::Printable(manifest.file_name).c_str());
  }
  return 0;
}

}  // namespace sarnovel::snvirus
