/*
 * Starts a session's threads, asking `allow` first so that a refusal raises std::system_error as a
 * failed thread start does.
 */
#include "app/sessions/session_thread.h"

#include <system_error>
#include <utility>

namespace sarnovel::sessions {

std::thread SessionThreads::Start(std::function<void()> body) const {
  if (allow && !allow()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::move(body));
}

}  // namespace sarnovel::sessions
