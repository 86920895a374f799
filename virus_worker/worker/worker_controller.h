// The worker's request handler: answers what it cannot accept, runs one scan at a time on a
// thread of its own, and turns scan events into frames through one output callable.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"
#include "virus_worker/protocol/message.h"
#include "virus_worker/scan/file_walker.h"
#include "virus_worker/scan/scan_engine.h"
#include "virus_worker/scan/scan_event_sink.h"
#include "virus_worker/worker/progress_throttle.h"

namespace sarnovel::virus {

inline constexpr char kScanHoldVariable[] = "SARNOVEL_SCAN_HOLD_MS";

class WorkerController : public IScanEventSink {
 public:
  // Called from the main thread and the scanner threads; serialises its own writes.
  using Output = std::function<void(const Message&)>;

  // Engine and walker are borrowed and must outlive the controller.
  WorkerController(IScanEngine& engine, IFileWalker& walker, Output output);
  // Cancels a running scan and waits for its Complete frame.
  ~WorkerController() override;
  WorkerController(const WorkerController&) = delete;
  WorkerController& operator=(const WorkerController&) = delete;

  // Main thread only. False only after a valid Shutdown (the running scan has then completed).
  bool Handle(const Message& message);

  // Scanner threads, one at a time. Never throw; a frame that cannot be built cancels the scan.
  void OnProgress(const std::string& request_id, uint64_t files_scanned, const std::u16string& path) override;
  void OnThreat(const std::string& request_id, const std::u16string& path, const std::string& name,
                const ScannedFile& file) override;
  void OnFileError(const std::string& request_id, const std::u16string& path, const std::string& error) override;

 private:
  void StartScan(const Message& message);
  void Cancel(const Message& message);
  void RunScan(const std::string& request_id, const std::vector<std::u16string>& roots);
  void JoinScanThread();
  void Emit(const Message& message);
  // Sends a per-file frame; one the encoder would refuse becomes a "scan_file_error" for the file.
  void EmitFileFrame(const std::string& request_id, const std::string& path, Message message);

  IScanEngine& engine_;
  IFileWalker& walker_;
  Output output_;

  // Also held over the test-and-start of a scan.
  platform::Mutex mutex_;
  std::thread scan_thread_ GUARDED_BY(mutex_);
  std::string active_id_ GUARDED_BY(mutex_);
  std::atomic<bool> cancel_{false};
  std::atomic<bool> running_{false};

  platform::Mutex progress_mutex_;
  ProgressThrottle throttle_ GUARDED_BY(progress_mutex_);
};

// "<path>: <text>" with the path cut (at a character boundary, marked "...") so the whole
// text fits in one protocol field.
std::string ScanFileErrorText(const std::string& path, const std::string& text);

}  // namespace sarnovel::virus
