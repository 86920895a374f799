// The virus session's state, shared by its lifecycle, scan and removal parts.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "app/sessions/notification_state.h"
#include "app/virus/native_virus_session.h"
#include "platform/os/mutex.h"

namespace sarnovel::virus {

using UpdateState = sessions::NotificationState<NativeVirusUpdate>;
using CleanState = sessions::NotificationState<NativeVirusCleanUpdate>;
using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr int64_t kCancelAnswerMs = 10000;
inline constexpr int64_t kReaderPollMs = 100;

struct NativeVirusSession::Impl {
  sessions::UiTaskPoster poster;
  sessions::UiWake wake;
  NativeVirusWorkerConfig config GUARDED_BY(state_mutex);  // read by the init thread under it
  std::unique_ptr<INativeVirusTransport> transport;
  std::shared_ptr<INativeVirusFileRemover> remover;

  mutable platform::Mutex state_mutex;
  platform::CondVar engine_cv, scan_cv, clean_cv;
  bool initializing GUARDED_BY(state_mutex) = false;
  bool ready GUARDED_BY(state_mutex) = false;
  bool scanning GUARDED_BY(state_mutex) = false;
  bool cleaning GUARDED_BY(state_mutex) = false;
  bool stopping GUARDED_BY(state_mutex) = false;
  bool suspended GUARDED_BY(state_mutex) = false;
  uint64_t request_counter GUARDED_BY(state_mutex) = 0;
  std::string request_id GUARDED_BY(state_mutex);
  NativeVirusUpdate update GUARDED_BY(state_mutex);
  NativeVirusCleanUpdate clean_update GUARDED_BY(state_mutex);
  // The threats of the current or last removal whose search among look-alike names was cut off.
  std::vector<uint64_t> cut_off_threats GUARDED_BY(state_mutex);
  std::vector<NativeVirusThreat> threats GUARDED_BY(state_mutex);
  // Per threat: the folders below which its file may be removed (realpath'd, UTF-8).
  std::vector<std::vector<std::string>> threat_roots GUARDED_BY(state_mutex);
  std::vector<std::string> scan_roots GUARDED_BY(state_mutex);
  std::shared_ptr<UpdateState> update_state GUARDED_BY(state_mutex);
  std::shared_ptr<CleanState> clean_state GUARDED_BY(state_mutex);
  int64_t last_published_ns GUARDED_BY(state_mutex) = 0;
  SteadyTime last_frame GUARDED_BY(state_mutex){};   // the last frame of the active scan (or its start)
  SteadyTime cancel_sent GUARDED_BY(state_mutex){};  // when a Cancel went out for the active scan
  bool cancel_pending GUARDED_BY(state_mutex) = false;
  std::atomic<bool> clean_cancel{false};

  platform::Mutex thread_mutex;
  std::thread init_thread GUARDED_BY(thread_mutex), reader_thread GUARDED_BY(thread_mutex),
      removal_thread GUARDED_BY(thread_mutex);
  // Serialises starting and stopping the worker process (the transport's Start, Terminate and
  // Close); sending and receiving go without it.
  platform::Mutex transport_mutex;

  bool PublishUpdate(const std::shared_ptr<UpdateState>& state, const NativeVirusUpdate& snapshot) {
    return state && sessions::Publish(poster, wake, state, snapshot);
  }
  void PublishFinalUpdate(const std::shared_ptr<UpdateState>& state, const NativeVirusUpdate& snapshot) {
    if (state) sessions::DeliverFinal(poster, wake, state, snapshot, false);
  }
  bool PublishClean(const std::shared_ptr<CleanState>& state, const NativeVirusCleanUpdate& snapshot) {
    return state && sessions::Publish(poster, wake, state, snapshot);
  }
  void PublishFinalClean(const std::shared_ptr<CleanState>& state, const NativeVirusCleanUpdate& snapshot) {
    if (state) sessions::DeliverFinal(poster, wake, state, snapshot, false);
  }

  // Lifecycle (native_virus_session.cc).
  bool StartWorker();
  bool FailInitialization(const std::string& message, const std::string& code);
  void StopWorker(int64_t wait_ms);
  void KillWorker();
  void ReaderLoop();
  void FailTransport(const std::string& text);
  // Ends the active scan because the worker fell silent or ignored a cancel (reader thread).
  void CheckScanDeadlines();
  // Takes a thread object out under the thread mutex (unless it is the calling thread). The slot
  // is named by member so that no reference to it is made outside the lock.
  std::thread TakeThread(std::thread Impl::*slot);

  // Scans (native_virus_scan.cc).
  bool StartScan(const std::vector<std::u16string>& roots, UpdateCallback callback);
  void CancelScan();
  bool SeedThreats(std::vector<NativeVirusThreat> records);
  void HandleWorkerMessage(const Message& message);

  // Removal (native_virus_removal.cc).
  bool RemoveThreats(std::vector<uint64_t> indexes, CleanCallback callback);
  // One threat to remove: its index, its path and the file the worker read there.
  struct RemovalItem {
    uint64_t index = 0;
    std::u16string path;
    NativeVirusThreatFile file;
  };
  void RemoveThreatsLoop(std::vector<RemovalItem> work, std::shared_ptr<CleanState> state);
  void JoinClean();
};

// Converts the worker's UTF-8; a text that is not UTF-8 gives `fallback`.
std::u16string WideOr(const std::string& text, const char16_t* fallback);
int64_t SteadyNowNs();

}  // namespace sarnovel::virus
