// The exit codes every command-line tool answers with (the README's table).
#pragma once

namespace sarnovel::tools {

inline constexpr int kExitDone = 0;           // done; nothing found is done too
inline constexpr int kExitFound = 1;          // something found that the user must act on (a threat)
inline constexpr int kExitUsage = 2;          // bad usage, no usable root, missing database or worker
inline constexpr int kExitPartial = 3;        // ran, but some roots or files failed or were not scanned
inline constexpr int kExitInterrupted = 130;  // SIGINT or SIGTERM cancelled the run

}  // namespace sarnovel::tools
