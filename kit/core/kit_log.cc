#include "kit/core/kit_log.h"

#include <cstdio>

#include "platform/os/mutex.h"

namespace SOUI {
namespace {
sarnovel::platform::Mutex& Mu() {
  static sarnovel::platform::Mutex mu;
  return mu;
}
KitLogSink& Sink() {
  static KitLogSink sink;
  return sink;
}
}  // namespace

void KitLog(const std::string& line) {
  sarnovel::platform::MutexLock lock(Mu());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "kit: %s\n", line.c_str());
  }
}

KitLogSink SetKitLogSink(KitLogSink sink) {
  sarnovel::platform::MutexLock lock(Mu());
  KitLogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace SOUI
