/*
 * Gives message names their ids and delivers broadcasts to top-level windows. A name gets the next
 * id under the registry's lock and keeps it. Broadcasts copy the target handles under the window
 * table's lock and release it before posting or sending, so window procedures can use the table
 * themselves.
 */
#include "platform/win/registered_message.h"

#include <map>
#include <string>

#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {
namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

struct Registry {
  platform::Mutex mu;
  std::map<std::u16string, UINT> ids GUARDED_BY(mu);  // key: ASCII-folded name
};

Registry& Names() {
  static auto* registry = new Registry;  // used by windows that outlive static destruction
  return *registry;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  Registry& r = Names();
  platform::MutexLock lock(r.mu);
  auto [it, added] = r.ids.try_emplace(AsciiLowered<char16_t>(name), 0);
  if (!added) return it->second;
  // The new entry is already counted, hence the - 1: the first name gets 0xC000.
  const UINT next = kFirstRegisteredMessage + static_cast<UINT>(r.ids.size() - 1);
  if (next > kLastRegisteredMessage) {
    // Without this the name would stay registered with id 0, and later calls would return that as
    // a success.
    r.ids.erase(it);
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  it->second = next;
  return next;
}

namespace internal {

std::vector<HWND> BroadcastTargets() {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  std::vector<HWND> out;
  for (HWND h : t.top_level) {
    WindowRecord* w = t.Find(h);
    if (w != nullptr && !w->destroying) out.push_back(h);
  }
  return out;
}

BOOL BroadcastPost(UINT msg, WPARAM wparam, LPARAM lparam) {
  BOOL all = TRUE;
  for (HWND h : BroadcastTargets()) {
    // One refusal does not stop the rest from being posted.
    if (!PostMessageW(h, msg, wparam, lparam)) all = FALSE;
  }
  return all;
}

LRESULT BroadcastSend(UINT msg, WPARAM wparam, LPARAM lparam) {
  for (HWND h : BroadcastTargets()) SendMessageW(h, msg, wparam, lparam);
  return 0;
}

}  // namespace internal
}  // namespace sarnovel::platform
