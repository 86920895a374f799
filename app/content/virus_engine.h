// The virus flow's one way to the virus session (PageSessions answers it), so the flow never
// holds the session itself. UI thread only.
#pragma once

#include <functional>

#include "app/virus/native_virus_update.h"
#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::content {

// What the virus flow asks of the virus session: its engine and the database it reads. Without
// the session nothing starts, suspends or reconfigures, and its status is the idle one.
class VirusEngine {
 public:
  virtual ~VirusEngine() = default;
  // The sessions are made and no shutdown has begun to take them down.
  virtual bool ready() const = 0;
  virtual bool HasEngine() const = 0;
  virtual bool EngineReady() const = 0;
  virtual virus::NativeVirusUpdate EngineStatus() const = 0;
  // Starts the engine; its updates go to `on_update`.
  virtual bool StartEngine(std::function<void(const virus::NativeVirusUpdate&)> on_update) = 0;
  // The virus session scans or removes threats.
  virtual bool VirusBusy() const = 0;
  // Stops the engine for a database install, and starts it again over `config` afterwards.
  virtual bool SuspendEngine() = 0;
  virtual bool ReconfigureEngine(const virus::NativeVirusWorkerConfig& config) = 0;
};

}  // namespace sarnovel::content
