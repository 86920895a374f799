// What the content host is made with besides its environment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel {
class FileIconProvider;
}

namespace sarnovel::content {

struct ContentHostOptions {
  // Makes the analytics tracker when the sessions are enabled; null: no tracker.
  std::function<std::unique_ptr<analytics::Tracker>()> make_tracker;
  // Sees every probe document written, on the UI thread.
  std::function<void(const std::string& document)> probe_observer;
  // The virus worker's stall limit in milliseconds; 0: the worker configuration's default.
  uint64_t virus_stall_timeout_ms = 0;
  // Extracts the report rows' icons and the duplicate preview; null: the desktop's images
  // (SystemFileIconProvider).
  std::shared_ptr<FileIconProvider> icon_provider;
};

}  // namespace sarnovel::content
