/*
 * Sends debug text to a sink when one is set, otherwise to standard error.
 */
#include "platform/sys/debug_output.h"

#include <unistd.h>

#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

struct DebugSink {
  // Also serialises the sink's calls.
  platform::Mutex mu;
  std::function<void(std::u16string_view)> sink GUARDED_BY(mu);
};

DebugSink& TheSink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void OutputDebugStringW(std::u16string_view text) {
  {
    // This scope ends before the stderr path, so the lock covers the sink's call but not the
    // writes below.
    DebugSink& sink = TheSink();
    platform::MutexLock lock(sink.mu);
    if (sink.sink) {
      sink.sink(text);
      return;
    }
  }
  std::string line(kDebugOutputPrefix);
  line += Utf16ToUtf8Display(text);
  const char* p = line.data();
  size_t left = line.size();
  // One write normally takes the whole line; the loop only finishes a short one.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;  // nowhere to report a failing stderr
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetDebugOutputSinkForTesting(std::function<void(std::u16string_view)> sink) {
  DebugSink& current = TheSink();
  platform::MutexLock lock(current.mu);
  // An empty function tests false above, which brings stderr back.
  current.sink = std::move(sink);
}

}  // namespace sarnovel::platform
