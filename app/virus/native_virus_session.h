// The windowed program's side of virus scanning: starts the worker as a child process, speaks
// its frame protocol, runs scans, keeps the threat list and removes threats for good. Every
// change the UI must see is published to a callback that runs on the content UI thread only
// (through the task poster); publishing keeps the newest snapshot with at most one delivery
// queued, and the last update of an operation is retried until delivered.
//
// A scan never looks clean when it was not: a worker that crashes, falls silent for
// `stallTimeoutMs`, or cannot load its database ends the scan Failed, and every file or
// folder the worker could not scan is counted in `notScannedCount`.
//
// Public operations run on the content UI thread (Shutdown also on its shutdown worker). No
// exception leaves the session; failures become states with a code and a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sessions/ui_hand_off.h"
#include "app/virus/native_virus_file_remover.h"
#include "app/virus/native_virus_threat.h"
#include "app/virus/native_virus_transport.h"
#include "app/virus/native_virus_update.h"
#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::virus {

class NativeVirusSession {
 public:
  using UpdateCallback = std::function<void(const NativeVirusUpdate&)>;
  using CleanCallback = std::function<void(const NativeVirusCleanUpdate&)>;

  NativeVirusSession(sessions::UiTaskPoster poster, NativeVirusWorkerConfig config, sessions::UiWake wake);
  // The same with a remover of the caller's (tests inject file-system errors through it).
  NativeVirusSession(sessions::UiTaskPoster poster, NativeVirusWorkerConfig config, sessions::UiWake wake,
                     std::shared_ptr<INativeVirusFileRemover> remover);
  ~NativeVirusSession();
  NativeVirusSession(const NativeVirusSession&) = delete;
  NativeVirusSession& operator=(const NativeVirusSession&) = delete;

  // Starts the worker and its handshake on an initialisation thread: the callback sees
  // Initializing, then Ready or Failed. Once ready, true at once with the current record.
  bool StartEngine(UpdateCallback callback);
  bool IsReady() const;
  NativeVirusUpdate GetStatus() const;
  // Cancels a scan and a removal, stops the worker (killed after 400 ms) and joins every
  // thread; nothing is published once it has begun. A second call does nothing.
  void Shutdown();
  // Shuts the session down so a new database can be installed; false during a scan or a removal.
  bool SuspendForUpdate();
  // Only on a suspended session: takes the new configuration; the record becomes Idle.
  bool Reconfigure(NativeVirusWorkerConfig config);

  // Scans the roots (request ids "1", "2" ...); false when not ready, busy or a root is unusable.
  bool StartScan(const std::vector<std::u16string>& roots, UpdateCallback callback);
  // Asks the worker to stop; the scan ends Cancelled (the worker is killed when it has not
  // answered within 10 s).
  void CancelScan();
  bool IsScanning() const;
  std::vector<NativeVirusThreat> GetThreats() const;
  // Threats of a test fixture; each may be removed only below the folder its file lies in.
  bool SeedThreats(std::vector<NativeVirusThreat> threats);

  // Removes the threats with these indexes on a removal thread. A threat is removed only when
  // its path lies below a root of its scan as the worker resolved it.
  bool RemoveThreats(std::vector<uint64_t> indexes, CleanCallback callback);
  void CancelClean();
  bool IsCleaning() const;
  // Returns once no removal thread is left.
  void JoinClean();
  // The indexes of the current or last removal's threats that failed because their folders held
  // too many look-alike names to search through (a name that is not UTF-8); the record's
  // `lastError` tells such a failure as any other.
  std::vector<uint64_t> SearchCutOffThreats() const;

  // One message of the worker (reader thread).
  void HandleWorkerMessage(const Message& message);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarnovel::virus
