/*
 * Judges the system's ClamAV folder, reads the versions of its files and installs copies of them
 * as a new generation of our own virus database. An install scans, decides, copies into staging,
 * decides again on the copies, prepares a generation, verifies it, asks for the handoff and
 * activates it last. Files opened while judging travel on as descriptors in SystemDbFiles, so
 * versions and copies come from the files that were judged. The versions installed are kept as a
 * tag in the generation's manifest, which the next install parses to compare.
 */
#include "app/virus/system_virus_db.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <utility>

#include "app/online/config_root.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_names.h"
#include "app/virus/virus_db_store.h"
#include "platform/fs/unique_fd.h"
#include "platform/sys/private_profile.h"
#include "platform/sys/trusted_file.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

// The order sets that of the versions in texts and tags and which bad file is reported first. Only
// main and daily are required; bytecode may be absent.
constexpr const char* kKinds[] = {"main", "daily", "bytecode"};
constexpr std::string_view kTagPrefix = "clamav";

// Reads the first 512 bytes with pread, which leaves the descriptor's position alone; the same
// descriptor is handed to the copy later. A shorter file has no version: one of 500 bytes gives
// 500, then 0, and the loop ends too early.
std::optional<uint32_t> HeaderVersionOf(int fd) {
  char head[512];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof head) return std::nullopt;
  return ParseClamAvHeaderVersion(std::string_view(head, sizeof head));
}

std::optional<uint32_t> HeaderVersionOf(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return HeaderVersionOf(fd.get());
}

// Gives, for example, "main=62 daily=27000", in the order of kKinds and without the kinds that are
// absent. ParseClamAvTag reads this form back, so both must change together.
std::string VersionsText(const ClamAvVersions& versions) {
  std::string text;
  for (const char* kind : kKinds) {
    const auto it = versions.find(kind);
    if (it == versions.end()) continue;
    if (!text.empty()) text += ' ';
    text += std::string(kind) + "=" + std::to_string(it->second);
  }
  return text;
}

// The account that freshclam keeps the system's database as; none when it does not exist.
std::optional<uid_t> ClamAvAccount() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[1024];
  // A missing account is not an error for getpwnam_r: it returns 0 and leaves found null, so both
  // are checked. An entry too long for the buffer also counts as no account.
  if (::getpwnam_r("clamav", &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  return found->pw_uid;
}

// What is in the folder's place, from the mode the verdict recorded (0: not known).
SystemDbFound FoundInstead(mode_t mode) {
  // Mode 0 passes none of these tests and ends as kUnknown.
  if (S_ISFIFO(mode)) return SystemDbFound::kFifo;
  if (S_ISSOCK(mode)) return SystemDbFound::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return SystemDbFound::kDevice;
  if (S_ISREG(mode)) return SystemDbFound::kRegularFile;
  return SystemDbFound::kUnknown;
}

// `folder_itself`: the verdict is the folder's, not a database file's.
SystemDbRefusal Refused(const platform::TrustVerdict& verdict, bool folder_itself) {
  // Starts from the kind that remains when no other flag is set. The first match wins: a FIFO that
  // belongs to another user is reported as the wrong kind, not as a foreign owner.
  SystemDbRefusalKind kind = SystemDbRefusalKind::kOpenToOthers;
  if (verdict.wrong_kind) {
    kind = SystemDbRefusalKind::kWrongKind;
  } else if (verdict.foreign) {
    kind = SystemDbRefusalKind::kForeignOwner;
  } else if (verdict.error != 0 || verdict.missing_folder) {
    kind = SystemDbRefusalKind::kUnreadable;
  }
  SystemDbFound found = SystemDbFound::kUnknown;
  if (kind == SystemDbRefusalKind::kWrongKind && verdict.mode != 0)
    found = folder_itself ? FoundInstead(verdict.mode) : SystemDbFound::kDatabaseFile;
  SystemDbRefusal refusal{kind, verdict.Describe(), found, verdict.entry, {}, {}};
  // Otherwise owner and mode stay empty, and SystemDbRefusalMessage then names the entry alone.
  if (kind != SystemDbRefusalKind::kUnreadable && verdict.mode != 0) {
    refusal.owner = verdict.OwnerName();
    refusal.mode = verdict.ModeText();
  }
  return refusal;
}

// Returns kNone both for an accepted folder and for one that does not exist; only no_folder tells
// them apart. It is set to true but never cleared, so the caller must pass it in as false. With a
// null opened, each file is closed again once judged.
SystemDbRefusal JudgeSystemVirusDb(const std::string& folder, std::map<std::string, SystemDbFile>* opened,
                                   bool* no_folder = nullptr) {
  const std::optional<uid_t> keeper = ClamAvAccount();
  // The folder first, whatever it holds: every file is then opened from the folder judged.
  platform::UniqueFd dir;
  const platform::TrustVerdict verdict = platform::OpenTrustedFolder(folder, &dir, keeper);
  if (!verdict.trusted && verdict.missing) {
    if (no_folder != nullptr) *no_folder = true;
    return {};
  }
  if (!verdict.trusted) return Refused(verdict, true);
  // Looks at all six names, though at most one file of each kind will be used: a single refused
  // file refuses the whole folder.
  for (const char* kind : kKinds) {
    for (const char* ext : {".cvd", ".cld"}) {
      const std::string name = std::string(kind) + ext;
      platform::UniqueFd fd;
      const platform::TrustVerdict file = platform::OpenTrustedFileAt(dir.get(), folder, name, &fd, keeper);
      // A miss with missing_folder set is not skipped: unless it counts as trusted it goes to
      // Refused, which calls it kUnreadable if no wrong kind or foreign owner comes first.
      if (file.missing && !file.missing_folder) continue;  // not there (a link leading nowhere too)
      if (!file.trusted) return Refused(file, false);
      // Shared ownership lets SystemDbFiles keep the chosen descriptors after the map of all
      // opened files is gone.
      if (opened != nullptr) opened->emplace(name, std::make_shared<platform::UniqueFd>(std::move(fd)));
    }
  }
  return {};
}

}  // namespace

// A folder that does not exist gives kNone here, since nobody asks for no_folder.
SystemDbRefusal JudgeSystemVirusDbFolder(const std::string& folder) { return JudgeSystemVirusDb(folder, nullptr); }

std::string SystemVirusDbRefusal(const std::string& folder) { return JudgeSystemVirusDb(folder, nullptr).text; }

std::string LoadSystemVirusDbFolder(const Environment& env) {
  const std::u16string file = GetConfigIniPath(env);
  if (file.empty()) return kDefaultSystemVirusDbFolder;
  const std::string value =
      platform::Utf16ToUtf8Lossless(platform::ReadProfileValue(file, u"VirusDb", u"SystemFolder").value_or(u""));
  // Only an absolute path is taken from the settings; an absent, empty or relative value means the
  // default folder.
  return !value.empty() && value.front() == '/' ? value : kDefaultSystemVirusDbFolder;
}

// The version is the field between the second and third colon. In "ClamAV-VDB:time:62:rest" the
// magic takes 11 characters, time_end is 15 and version_end 18, so the digits are the 2 characters
// from 16: "62".
std::optional<uint32_t> ParseClamAvHeaderVersion(std::string_view header) {
  constexpr std::string_view kMagic = "ClamAV-VDB:";
  if (header.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const size_t time_end = header.find(':', kMagic.size());
  if (time_end == std::string_view::npos) return std::nullopt;
  const size_t version_end = header.find(':', time_end + 1);
  // Without the closing colon the number might be cut short, so such a header has no version.
  if (version_end == std::string_view::npos) return std::nullopt;
  const std::string_view digits = header.substr(time_end + 1, version_end - time_end - 1);
  uint32_t version = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The whole field must be a number that fits 32 bits: "62a" stops before its end, and 4294967296
  // is out of range.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

std::string FormatClamAvTag(const ClamAvVersions& versions) {
  return std::string(kTagPrefix) + " " + VersionsText(versions);
}

// The reverse of FormatClamAvTag. A tag in another form gives nothing, which InstallSystemVirusDb
// takes to mean a database from another source.
std::optional<ClamAvVersions> ParseClamAvTag(std::string_view tag) {
  if (tag.substr(0, kTagPrefix.size() + 1) != std::string(kTagPrefix) + " ") return std::nullopt;
  ClamAvVersions versions;
  std::string_view rest = tag.substr(kTagPrefix.size() + 1);
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view pair = rest.substr(0, blank);
    // With "main=62 daily=27000" the blank is at 7: the pair is "main=62" and "daily=27000"
    // remains. The next round finds no blank, takes all of it and leaves rest empty, which ends
    // the loop. Two blanks in a row make an empty pair, which has no '=' and refuses the tag.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    uint32_t version = 0;
    const std::string_view digits = pair.substr(eq + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // A kind named twice keeps its last version. Kinds outside kKinds are kept too, and then count
    // in CompareClamAvVersions.
    versions[std::string(pair.substr(0, eq))] = version;
  }
  if (!versions.contains("main") || !versions.contains("daily")) return std::nullopt;
  return versions;
}

// Fills files with the newest file of each kind. Only kFound promises both main and daily; after
// kDamaged or kMissing, files may hold some of the kinds.
SystemDbScan ScanSystemVirusDb(const std::string& folder, SystemDbFiles& files, std::string& detail) {
  files = SystemDbFiles();
  detail.clear();
  // libclamav's signature check does not cover every file the same way (.cld): the folder is
  // the database's only guard.
  // The versions are read, and later copied, from the files that were judged.
  std::map<std::string, SystemDbFile> opened;
  if (const SystemDbRefusal refusal = JudgeSystemVirusDb(folder, &opened, &files.no_folder);
      refusal.kind != SystemDbRefusalKind::kNone) {
    detail = "untrusted=" + refusal.text;
    files.refusal = refusal;
    return SystemDbScan::kUntrusted;
  }
  for (const char* kind : kKinds) {
    std::optional<uint32_t> best;
    for (const char* ext : {".cvd", ".cld"}) {
      const std::string name = std::string(kind) + ext;
      const auto it = opened.find(name);
      if (it == opened.end()) continue;
      const std::optional<uint32_t> version = HeaderVersionOf(it->second->get());
      // One unreadable header fails the scan, even if the other file of that kind is good.
      if (!version) {
        detail = "damaged=" + name;
        return SystemDbScan::kDamaged;
      }
      // With main.cvd at 61 and main.cld at 62 the second replaces the first. At equal versions
      // the .cvd stays, because it is looked at first and only a higher version replaces it.
      if (!best || *version > *best) {
        best = version;
        files.names[kind] = name;
        files.versions[kind] = *version;
        files.opened[kind] = it->second;
      }
    }
  }
  if (!files.versions.contains("main") || !files.versions.contains("daily")) {
    // When both are missing, main is the one named.
    detail = files.no_folder ? "missing=folder" : files.versions.contains("main") ? "missing=daily" : "missing=main";
    return SystemDbScan::kMissing;
  }
  detail = VersionsText(files.versions);
  return SystemDbScan::kFound;
}

// A single older kind outweighs any newer one: against main=62 daily=100 installed, a system with
// main=63 daily=99 is older. A kind that is installed but absent from the system also makes it
// older, while one that only the system has makes it newer.
VersionOrder CompareClamAvVersions(const ClamAvVersions& system, const ClamAvVersions& installed) {
  bool newer = false;
  for (const auto& [kind, version] : installed) {
    const auto it = system.find(kind);
    if (it == system.end() || it->second < version) return VersionOrder::kOlder;
    if (it->second > version) newer = true;
  }
  for (const auto& entry : system) {
    if (!installed.contains(entry.first)) newer = true;
  }
  return newer ? VersionOrder::kNewer : VersionOrder::kSame;
}

SystemDbInstallResult InstallSystemVirusDb(const std::u16string& root, const std::u16string& active,
                                           const SystemDbInstallOptions& options) {
  SystemDbInstallResult result;
  SystemDbFiles files;
  switch (ScanSystemVirusDb(options.folder, files, result.detail)) {
    case SystemDbScan::kMissing:
      result.outcome = SystemDbOutcome::kMissing;
      return result;
    case SystemDbScan::kDamaged:
      result.outcome = SystemDbOutcome::kDamaged;
      return result;
    case SystemDbScan::kUntrusted:
      result.outcome = SystemDbOutcome::kUntrusted;
      result.refusal = files.refusal;
      // Drops the "untrusted=" that the scan put in front. Only the first '=' counts, so others in
      // the text stay.
      result.error = platform::Utf8ToUtf16Lossless(result.detail.substr(result.detail.find('=') + 1));
      return result;
    case SystemDbScan::kFound:
      break;
  }
  // What the active generation holds: the system's versions, another source's database
  // (an archive the user installed, kept unless its files failed), or nothing.
  VirusDbManifest manifest;
  const bool have_active = IsValidVirusDbDir(active);
  std::optional<ClamAvVersions> installed;
  // Stays empty when the manifest cannot be read or its tag is not ours; decide then leaves the
  // active database alone.
  if (have_active && ReadVirusDbManifest(active, manifest)) installed = ParseClamAvTag(manifest.tag);
  // Nothing returned means go on with the install; a value is the outcome to stop with. It is
  // asked twice, with the versions scanned and with those copied. Force, or having no valid active
  // database, skips the comparison both times.
  auto decide = [&](const ClamAvVersions& system) -> std::optional<SystemDbOutcome> {
    if (!have_active || options.force) return std::nullopt;
    if (!installed) return SystemDbOutcome::kNotNewer;
    switch (CompareClamAvVersions(system, *installed)) {
      case VersionOrder::kSame:
        return SystemDbOutcome::kCurrent;
      case VersionOrder::kOlder:
        return SystemDbOutcome::kNotNewer;
      case VersionOrder::kNewer:
        return std::nullopt;
    }
    return std::nullopt;
  };
  // Stops before the callback and before staging is touched, so a database that is already current
  // costs only a look at the files.
  if (const auto early = decide(files.versions)) {
    result.outcome = *early;
    return result;
  }

  if (options.installing) options.installing();
  VirusDbFileOps& ops = options.file_ops != nullptr ? *options.file_ops : RealVirusDbFileOps();
  const std::string staging = platform::Utf16ToUtf8Lossless(root) + "/.staging";
  uint32_t code = 0;
  // Ends an install that has reached staging. An error from the clean-up goes into code and is not
  // reported, so the result keeps the reason for stopping.
  auto fail = [&](SystemDbOutcome outcome, std::u16string error) {
    ResetVirusDbStaging(root, code, ops);
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
  };
  if (const uint32_t e = ops.MakeFolderChain(staging)) {
    return fail(SystemDbOutcome::kFailed,
                u"无法创建病毒库临时目录 (" + platform::Utf8ToUtf16Lossless(std::to_string(e)) + u")");
  }
  // Copies, so a later freshclam run cannot reach into the generation. The versions recorded
  // are read from the copies: freshclam may have replaced a file since the scan above.
  ClamAvVersions copied;
  for (const auto& [kind, name] : files.names) {
    if (const uint32_t e =
            ops.CopyFileFlushed(options.folder + "/" + name, staging + "/" + name, files.opened.at(kind)->get())) {
      return fail(SystemDbOutcome::kFailed, platform::Utf8ToUtf16Lossless("cannot copy " + options.folder + "/" + name +
                                                                          " (" + std::to_string(e) + ")"));
    }
    const std::optional<uint32_t> version = HeaderVersionOf(staging + "/" + name);
    if (!version) {
      result.detail = "damaged=" + name;
      return fail(SystemDbOutcome::kDamaged, platform::Utf8ToUtf16Lossless("damaged " + name));
    }
    copied[kind] = *version;
  }
  result.detail = VersionsText(copied);
  // The copies may turn out no newer than what is installed. That is an outcome and not a failure,
  // so staging is emptied and the error stays blank.
  if (const auto late = decide(copied)) return fail(*late, u"");

  std::u16string generation;
  // The tag recorded here is what the next install compares with, so it names the versions of the
  // copies.
  if (!PrepareVirusDbGeneration(root, {"", FormatClamAvTag(copied), options.folder}, generation, result.error, ops)) {
    return fail(SystemDbOutcome::kFailed, result.error);
  }
  // From here on a generation exists next to staging, and a failure must remove both.
  auto discard = [&](SystemDbOutcome outcome, std::u16string error) {
    DiscardVirusDbGeneration(root, generation, code, ops);
    return fail(outcome, std::move(error));
  };
  std::u16string error;
  // Verification precedes the handoff, whose refusal text speaks of stopping the scan session: a
  // damaged copy is thrown away before the session is asked to stop.
  if (options.verify && !options.verify(generation, error)) return discard(SystemDbOutcome::kDamaged, error);
  if (options.handoff && !options.handoff()) {
    return discard(SystemDbOutcome::kHandoffRefused, u"无法安全停止病毒扫描会话，病毒库更新已取消");
  }
  // Activation comes last, after each step that can still refuse the new generation.
  if (!ActivateVirusDbGeneration(root, generation, error, ops)) return discard(SystemDbOutcome::kFailed, error);
  result.outcome = SystemDbOutcome::kInstalled;
  result.generation = generation;
  return result;
}

}  // namespace sarnovel::virus
