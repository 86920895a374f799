// The system's ClamAV database, kept current by freshclam (Debian's clamav-freshclam), as the
// store's source when no resource service is configured: its main, daily and bytecode files
// are copied (never linked) into ".staging", prepared as a generation, loaded once by the
// worker as the check libclamav makes, handed over and activated. A file freshclam replaces
// later therefore never changes a generation or an engine built from one.
//
// Versions are the numbers in the files' 512-byte headers ("ClamAV-VDB:time:version:..."). A
// generation made from the system folder carries them in its manifest's tag ("clamav main=N
// daily=M bytecode=K"); a system database is newer when no file is older than the active
// generation's and one is newer. An older or damaged one is refused and the active generation
// stays.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/base/environment.h"
#include "app/virus/virus_db_file_ops.h"
#include "platform/fs/unique_fd.h"

namespace sarnovel::virus {

inline constexpr char kDefaultSystemVirusDbFolder[] = "/var/lib/clamav";

// config.ini [VirusDb] SystemFolder, an absolute folder; kDefaultSystemVirusDbFolder when unset.
// The settings file is found through `env`.
std::string LoadSystemVirusDbFolder(const Environment& env);

// Version per kind ("main", "daily", "bytecode").
using ClamAvVersions = std::map<std::string, uint32_t>;

// The version in a container header, or nothing when the bytes are not one.
std::optional<uint32_t> ParseClamAvHeaderVersion(std::string_view header);
// "clamav main=N daily=M[ bytecode=K]" and back (nothing for another tag).
std::string FormatClamAvTag(const ClamAvVersions& versions);
std::optional<ClamAvVersions> ParseClamAvTag(std::string_view tag);

enum class SystemDbScan : uint8_t {
  kFound,      // main and daily, each with a readable header
  kMissing,    // no main or no daily database
  kDamaged,    // a file whose header is not a ClamAV container's
  kUntrusted,  // the folder or a database file in it is open to others (SystemVirusDbRefusal)
};

// What the first refused entry is refused for; the texts the user reads follow it.
enum class SystemDbRefusalKind : uint8_t {
  kNone,
  kOpenToOthers,  // a group or other write bit
  kForeignOwner,  // someone other than root, the "clamav" account or this user owns it
  kWrongKind,     // no folder where the folder is, no regular file where a database file is
  kUnreadable,    // it could not be opened for another reason
};

// kWrongKind: what stands where the folder should be, which the texts name.
enum class SystemDbFound : uint8_t {
  kUnknown,       // not refused for its kind, or the entry changed kind while it was judged
  kDatabaseFile,  // the folder is one; a database file in it is no regular file
  kFifo,
  kSocket,
  kDevice,
  kRegularFile,
};

struct SystemDbRefusal {
  SystemDbRefusalKind kind = SystemDbRefusalKind::kNone;
  std::string text;  // "<entry> can be written by others: owner ... mode ..."; empty for kNone
  SystemDbFound found = SystemDbFound::kUnknown;
  std::string entry;  // the folder or file refused
  std::string owner;  // its owner ("clamav (105)") and permission bits ("0775"); both empty when
  std::string mode;   // it could not be looked at
};

// Why the database files in `folder` cannot be taken as the system's: the first of them, or of
// the folders on their way, that belongs to someone other than root, the "clamav" account or
// this user, that others can write, or that is of the wrong kind; kNone when there is none (a
// folder that does not exist is no refusal: it holds no database).
SystemDbRefusal JudgeSystemVirusDbFolder(const std::string& folder);
// Its text alone.
std::string SystemVirusDbRefusal(const std::string& folder);

// A database file as it was judged and opened (shared: the scan's result is copied).
using SystemDbFile = std::shared_ptr<platform::UniqueFd>;

struct SystemDbFiles {
  std::map<std::string, std::string> names;  // kind -> file name ("daily.cld")
  ClamAvVersions versions;
  std::map<std::string, SystemDbFile> opened;  // kind -> the file judged; versions and copies read it
  SystemDbRefusal refusal;                     // kUntrusted: what for
  bool no_folder = false;  // kMissing: the folder itself does not exist (else it holds no database)
};

// The newer of a kind's ".cvd" and ".cld" (a link is followed when where it leads passes too).
SystemDbScan ScanSystemVirusDb(const std::string& folder, SystemDbFiles& files, std::string& detail);

// kNewer also when nothing is installed from the system folder yet.
enum class VersionOrder : uint8_t { kNewer, kSame, kOlder };
VersionOrder CompareClamAvVersions(const ClamAvVersions& system, const ClamAvVersions& installed);

struct SystemDbInstallOptions {
  std::string folder = kDefaultSystemVirusDbFolder;
  // Reinstall even when the versions equal the active generation's (its files failed the engine).
  bool force = false;
  // Loads a prepared generation as the worker would; false with a text when it cannot.
  std::function<bool(const std::u16string& generation, std::u16string& error)> verify;
  // Called before activation; false keeps the active generation (the sessions did not let go).
  std::function<bool()> handoff;
  // Called once the files are being copied (the run reports Installing then).
  std::function<void()> installing;
  // What changes the store; null: the real operations.
  VirusDbFileOps* file_ops = nullptr;
};

enum class SystemDbOutcome : uint8_t {
  kInstalled,       // a new generation is active
  kCurrent,         // the active generation holds these versions
  kNotNewer,        // older than the active generation, or it came from elsewhere: kept
  kMissing,         // no system database
  kDamaged,         // a header or the worker refused it
  kUntrusted,       // others could have changed the system folder; `detail` says how
  kHandoffRefused,  // the sessions kept the database
  kFailed,          // a store step failed; `error` says which
};

struct SystemDbInstallResult {
  SystemDbOutcome outcome = SystemDbOutcome::kFailed;
  std::u16string generation;  // kInstalled
  std::u16string error;
  std::string detail;  // for the event log
  SystemDbRefusal refusal;  // kUntrusted: what for
};

// One run against the store at `root` (whose install lock the caller holds, with ".staging"
// reset) and its active folder `active` (may be empty). Leaves no ".staging" behind.
SystemDbInstallResult InstallSystemVirusDb(const std::u16string& root, const std::u16string& active,
                                           const SystemDbInstallOptions& options);

}  // namespace sarnovel::virus
