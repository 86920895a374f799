#include "app/sessions/session_thread.h"

#include <system_error>
#include <utility>

namespace sarnovel::sessions {
namespace {
std::function<bool()>& Gate() {
  static std::function<bool()> gate;
  return gate;
}
std::function<void()>& EntryHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetWorkerEntryHookForTesting(std::function<void()> hook) { EntryHook() = std::move(hook); }

void RunWorkerEntryHook() {
  if (EntryHook()) EntryHook()();
}

std::thread StartSessionThread(std::function<void()> body) {
  if (Gate() && !Gate()()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::move(body));
}

void SetSessionThreadGateForTesting(std::function<bool()> allow) { Gate() = std::move(allow); }

}  // namespace sarnovel::sessions
