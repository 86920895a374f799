/*
 * Turns SIGINT and SIGTERM into one process-wide flag that running code polls.
 */
#include "tools/common/interrupt.h"

#include <signal.h>

namespace sarnovel::tools {
namespace {

std::atomic<bool> g_interrupted{false};
// A handler may interrupt a thread anywhere, so its store must not depend on a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // SA_RESTART resumes many interrupted system calls, so they may not return early to announce the
  // signal.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::atomic<bool>& InterruptFlag() { return g_interrupted; }

void SayInterrupted(std::FILE* err, const char* tool) {
  std::fprintf(err, "%s: interrupted: the scan was cancelled; what it printed is what it found before\n", tool);
}

}  // namespace sarnovel::tools
