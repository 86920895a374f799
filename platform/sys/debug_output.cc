#include "platform/sys/debug_output.h"

#include <unistd.h>

#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

platform::Mutex& SinkMutex() {
  static platform::Mutex m;
  return m;
}

std::function<void(std::u16string_view)>& Sink() {
  static std::function<void(std::u16string_view)> sink;
  return sink;
}

}  // namespace

void OutputDebugStringW(std::u16string_view text) {
  {
    platform::MutexLock lock(SinkMutex());
    if (Sink()) {
      Sink()(text);
      return;
    }
  }
  std::string line(kDebugOutputPrefix);
  line += Utf16ToUtf8Display(text);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;  // nowhere to report a failing stderr
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetDebugOutputSinkForTesting(std::function<void(std::u16string_view)> sink) {
  platform::MutexLock lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace sarnovel::platform
