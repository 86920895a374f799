// The worker's scanning engine over libclamav.
#pragma once

#include <cstdint>
#include <string>

#include "virus_worker/scan/scan_engine.h"

struct cl_engine;

namespace sarnovel::virus {

// Names the one database file loaded instead of the database folder's main, daily and bytecode
// files: a file name in the folder, or an absolute path. A signed CVD cannot be made on a test
// machine; tests and benchmarks use this.
inline constexpr char kDatabaseFileVariable[] = "SARNOVEL_VIRUS_DB_FILE";

class ClamAvEngine : public IWorkerEngine {
 public:
  ClamAvEngine() = default;
  ~ClamAvEngine() override;
  ClamAvEngine(const ClamAvEngine&) = delete;
  ClamAvEngine& operator=(const ClamAvEngine&) = delete;

  // Checks the folders, starts the library once per process, builds and compiles the engine
  // with the worker's limits from main (required), daily and bytecode, each ".cvd" or ".cld",
  // verified by libclamav as it loads them. On false the engine is empty and scans answer "not ready".
  bool Initialize(const std::u16string& database_folder, const std::u16string& certs_folder,
                  std::string& error) override;
  // Thread-safe; never throws for a bad file: every failure is a kError result, and so is a file
  // that is not `listed` any more.
  ScanFileResult ScanFile(const std::u16string& path, const FileIdentity& listed) override;
  uint32_t SignatureCount() const override { return signatures_; }
  std::string EngineVersion() const override;

  static constexpr uint64_t kMaxFileSize = 33554432;
  static constexpr uint64_t kMaxScanSize = 67108864;
  static constexpr uint32_t kMaxRecursion = 3;
  // The error a file over kMaxFileSize gives instead of being scanned.
  static constexpr char kOverSizeLimitText[] = "file is larger than the 33554432-byte (32 MiB) scan limit";

 private:
  void Reset();

  cl_engine* engine_ = nullptr;
  uint32_t signatures_ = 0;
};

// cl_strerror's text, or "ClamAV error <code>" when the library has none.
std::string ClamAvErrorText(int code);

}  // namespace sarnovel::virus
