// The scanner interface the coordinator's threads call, one file at a time.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::virus {

enum class ScanFileStatus : int32_t { kClean = 0, kThreat = 1, kError = 2 };

struct ScanFileResult {
  ScanFileStatus status = ScanFileStatus::kClean;
  std::string text;  // threat name, error text, or empty when clean
};

class IScanEngine {
 public:
  virtual ~IScanEngine() = default;
  // Thread-safe on a ready engine. Paths are UTF-16 in the lossless form of the file's bytes.
  virtual ScanFileResult ScanFile(const std::u16string& path) = 0;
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
