// Keeps the user's virus database current: one run fetches the product-resource list, compares
// the "sarnovel_virusdb" entry with the active generation's manifest, and when they differ
// downloads the archive into the store's ".staging", extracts it with 7-Zip, prepares a
// generation, asks the virus sessions to let the database go, activates the generation and
// reports Ready. Every step goes to the diagnostic event log; every change of the run's state
// is reported as a VirusDbStatus (virus_db_status_reporter.h). Nothing throws.
//
// Threads: the constructor, the destructor, Start, Cancel and the Set* calls belong to the UI
// thread. The run itself (observer calls, extraction, store writes, the sessions-shutdown
// callback) runs on the resource service's worker thread, one step at a time; Start does not
// overlap a run. Integrity before activation: the archive's size and MD5 (checked by the
// service), the archive's listing within the unpack limit, 7-Zip's exit code 0, a usable
// "main.cvd", the manifest's identity, the prepared generation read back and its "main.cvd"
// matching the archive's listing; nothing is activated after a failed check. A run holds the
// store's install lock from its staging reset to its last status, and a failed run removes
// ".staging" with all it holds.
//
// Without a resource service (config.ini's [Online] ResourceBaseUrl empty) a run installs the
// system's ClamAV database instead (system_virus_db.h) on a thread of its own: Checking, then
// Installing when it copies files, and at the end Ready (installed, current, or refused while an
// active generation stays), NotInstalled (no system database and nothing active) or Failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/virus/system_db_refusal_text.h"
#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_resource_client.h"
#include "app/virus/virus_db_status.h"
#include "platform/win/win_types.h"

namespace sarnovel::virus {

// config.ini [VirusDb] MaxUnpackedBytes: the most an archive may unpack to (decimal bytes);
// kDefaultMaxUnpackedBytes when unset or not a positive number. The settings file is found
// through `env`.
uint64_t LoadMaxUnpackedBytes(const Environment& env);

class VirusDbDownloader {
 public:
  using StatusCallback = std::function<void(const VirusDbStatus&)>;
  // Called on the worker thread before activation; true when the sessions let the database go.
  using SessionsShutdownCallback = std::function<bool()>;

  // Each Start reads config.ini again (virus_db_source.h): the product-resource service when it
  // names one, else the system database of [VirusDb] SystemFolder, each generation checked by
  // the program's worker. Every status of the run carries what it read.
  // `env` (settings file, proxy variables, store and program folders) and `file_ops` (what
  // changes the store) must outlive the downloader, as in every constructor.
  explicit VirusDbDownloader(const Environment& env, VirusDbFileOps& file_ops = RealVirusDbFileOps());
  // The system database road: `folder` is copied from; `verify` checks a prepared generation.
  struct SystemSource {
    std::string folder;
    std::function<bool(const std::u16string& generation, const std::atomic<bool>* cancel, std::u16string& error)>
        verify;
  };
  VirusDbDownloader(SystemSource source, const Environment& env, VirusDbFileOps& file_ops = RealVirusDbFileOps());
  // With `client` (a null one leaves the downloader unavailable: Start refuses).
  VirusDbDownloader(std::unique_ptr<VirusDbResourceClient> client, const Environment& env,
                    VirusDbFileOps& file_ops = RealVirusDbFileOps());
  // Cancels the run, waits for the service's worker and reports nothing from the moment it
  // begins. Records still queued for the window must then be freed by their receiver.
  ~VirusDbDownloader();
  VirusDbDownloader(const VirusDbDownloader&) = delete;
  VirusDbDownloader& operator=(const VirusDbDownloader&) = delete;

  // Starts a run whose statuses go to `main_window` (null, or a window that is gone: to the
  // status callback directly). False with `error` set, and no status reported, when the
  // downloader is unavailable, a run is under way, the store has no root, its staging folder
  // cannot be reset or the service refuses the refresh. Otherwise Checking is the first status.
  // `force`: the installed generation never counts as current (its files failed the engine),
  // so the announced entry is downloaded and installed even when it equals it.
  bool Start(platform::HWND main_window, std::u16string& error, bool force = false);
  // Ends a refresh or download with the service's cancel text, an extraction with
  // "病毒库解压已取消"; preparing and activating are not interrupted.
  void Cancel();
  // From Start until the run's last status is reported.
  bool IsRunning() const;
  // True when a run started now would take the system database road.
  bool UsesSystemDatabase() const;

  void SetStatusCallback(StatusCallback callback);
  // What a refused system folder's message is written in (system_db_refusal_text.h); asked by
  // Start on its caller's thread, never by the run. None: the source texts.
  void SetTranslator(TextTranslator translate);
  void SetSessionsShutdownCallback(SessionsShutdownCallback callback);

  // Reports a status (any thread): see VirusDbStatusReporter.
  void PostStatus(VirusDbStatus status);
  // What the receiver of WM_VIRUSDB_STATUS does with the record: the callback sees it, then it
  // is freed.
  void DispatchPostedStatus(VirusDbStatus* record);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarnovel::virus
