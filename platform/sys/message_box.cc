/*
 * Sends message boxes to an installed handler, or writes them to standard error as a single line
 * and answers IDOK when there is none.
 */
#include "platform/sys/message_box.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

platform::Mutex g_mutex;
// MessageBoxW copies this pointer under the lock and calls the handler after releasing it. A
// handler may therefore replace itself or open another box without deadlock, and one replaced
// during a call lives until that call returns.
std::shared_ptr<MessageBoxHandler> g_handler GUARDED_BY(g_mutex);

}  // namespace

int WriteMessageBoxLine(std::u16string_view text, std::u16string_view caption, UINT type) {
  std::string line = "[brevalo-message] type=" + std::to_string(type) + " caption=\"" + Utf16ToUtf8Lossless(caption) +
                     "\" text=\"" + Utf16ToUtf8Lossless(text) + "\"";
  // One line whatever the text holds.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Added after the loop, which would have turned it into a space.
  line += '\n';
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  return IDOK;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::shared_ptr<MessageBoxHandler> handler;
  {
    platform::MutexLock lock(g_mutex);
    handler = g_handler;
  }
  // A null text or caption becomes an empty view, since a string_view cannot be built from null.
  const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
  const std::u16string_view c = caption ? std::u16string_view(caption) : std::u16string_view();
  if (handler) return (*handler)(owner, t, c, type);
  return WriteMessageBoxLine(t, c, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // An empty handler is stored as null, which brings back the standard error output.
  auto next = handler ? std::make_shared<MessageBoxHandler>(std::move(handler)) : nullptr;
  platform::MutexLock lock(g_mutex);
  MessageBoxHandler previous = g_handler ? *g_handler : MessageBoxHandler();
  g_handler = std::move(next);
  return previous;
}

}  // namespace sarnovel::platform
