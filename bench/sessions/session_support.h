// Shared pieces of the session benchmarks.
#pragma once

#include <cstdlib>
#include <string>

#include "app/sessions/ui_task_thread.h"

namespace brevalo::bench {

using BenchUi = sarnovel::sessions::UiTaskThread;

inline std::string DataFolder(const char* variable) {
  const char* v = std::getenv(variable);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace brevalo::bench
