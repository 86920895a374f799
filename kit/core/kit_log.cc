#include "kit/core/kit_log.h"

#include <cstdio>
#include <mutex>

namespace SOUI {
namespace {
std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
KitLogSink& Sink() {
  static KitLogSink sink;
  return sink;
}
}  // namespace

void KitLog(const std::string& line) {
  std::lock_guard lock(Mu());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "kit: %s\n", line.c_str());
  }
}

KitLogSink SetKitLogSink(KitLogSink sink) {
  std::lock_guard lock(Mu());
  KitLogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace SOUI
