// Where the virus database comes from, as config.ini says when a run starts: the resource
// service when [Online] ResourceBaseUrl names one, else the system's ClamAV folder of
// [VirusDb] SystemFolder. The downloader reads it at every start and stamps it on the run's
// statuses, so the page names what that run read even when the settings changed since.
#pragma once

#include <string>

#include "app/foundation/base/environment.h"

namespace sarnovel::virus {

struct VirusDbSource {
  bool from_service = false;
  std::string system_folder;  // the system road's folder; empty on the service's
  bool operator==(const VirusDbSource&) const = default;
};

// The settings file is found through `env`; read again at every call.
VirusDbSource ResolveVirusDbSource(const Environment& env);

}  // namespace sarnovel::virus
