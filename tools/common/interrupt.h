// Ctrl-C and SIGTERM as a request to cancel: the tools' long runs look at the flag and cancel
// their scan, so they end with what they have (and exit 130) instead of dying mid-write.
#pragma once

#include <atomic>
#include <cstdio>

namespace sarnovel::tools {

// Sets the flag on SIGINT and SIGTERM. Each handler runs once: a second signal of the same kind
// ends the process the default way, should a cancel never finish.
void CatchInterrupts();

// Set once an interrupt came; lock-free, so the handler may store to it.
std::atomic<bool>& InterruptFlag();
inline bool Interrupted() { return InterruptFlag().load(); }

// The line a tool ends an interrupted scan with (on `err`, after what it found so far): a
// cancelled scan's report is not the whole folder's, and the user should know that.
void SayInterrupted(std::FILE* err, const char* tool);

}  // namespace sarnovel::tools
