#include "kit/core/kit_log.h"

#include <cstdio>

#include "platform/os/mutex.h"

namespace SOUI {
namespace {
struct Log {
  // Also serialises the lines written to stderr and the sink's calls.
  sarnovel::platform::Mutex mu;
  KitLogSink sink GUARDED_BY(mu);
};
Log& TheLog() {
  static Log log;
  return log;
}
}  // namespace

void KitLog(const std::string& line) {
  Log& log = TheLog();
  sarnovel::platform::MutexLock lock(log.mu);
  if (log.sink) {
    log.sink(line);
  } else {
    std::fprintf(stderr, "kit: %s\n", line.c_str());
  }
}

KitLogSink SetKitLogSink(KitLogSink sink) {
  Log& log = TheLog();
  sarnovel::platform::MutexLock lock(log.mu);
  KitLogSink old = std::move(log.sink);
  log.sink = std::move(sink);
  return old;
}

}  // namespace SOUI
