// The scanner interface the coordinator's threads call, one file at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace sarnovel::virus {

// Which file a path named when the walk listed it: what the scanner checks before it reads, so
// a file put at the path since (or a link in a folder above it) is never read in its place.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a threat was found in, as it was read: its identity with its size and last-write
// time (UTC file time). A removal deletes the file at the threat's path only while all four
// still match.
struct ScannedFile {
  FileIdentity identity;
  uint64_t size = 0;
  uint64_t modified = 0;
};

FileIdentity IdentityOf(const struct stat& st);
ScannedFile ScannedFileOf(const struct stat& st);

enum class ScanFileStatus : int32_t { kClean = 0, kThreat = 1, kError = 2 };

struct ScanFileResult {
  ScanFileStatus status = ScanFileStatus::kClean;
  std::string text;  // threat name, error text, or empty when clean
  ScannedFile file;  // for a threat: the file that was read
};

// The error of a file that is no longer the one the walk listed.
inline constexpr char kNotTheListedFileText[] = "the file changed after it was listed; not scanned";

class IScanEngine {
 public:
  virtual ~IScanEngine() = default;
  // Thread-safe on a ready engine. Paths are UTF-16 in the lossless form of the file's bytes.
  // Reads the file only while it is `listed` (its last name no link); otherwise an error.
  virtual ScanFileResult ScanFile(const std::u16string& path, const FileIdentity& listed) = 0;
};

// What the worker's start-up needs beyond scanning: building the engine and the Ready facts.
class IWorkerEngine : public IScanEngine {
 public:
  // Main thread only, before any scan. False with a text when the engine cannot be built.
  virtual bool Initialize(const std::u16string& database_folder, const std::u16string& certs_folder,
                          std::string& error) = 0;
  virtual uint32_t SignatureCount() const = 0;
  virtual std::string EngineVersion() const = 0;
};

}  // namespace sarnovel::virus
