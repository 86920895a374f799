// Record I/O on the hook pipe's sockets (SOCK_SEQPACKET: one record per packet, like a
// message-mode pipe) and the peer checks.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "app/foundation/hooks/hook_pipe_record.h"

namespace sarnovel::hook_socket {

// Writes one record, waiting at most 2000 ms for room; false on any failure or time-out.
bool WriteRecord(int fd, const HookPipeRecord& record);

enum class ReadResult { kRecord, kStopped, kEnded };
// Waits for the next packet or for `stop_fd` to become readable. A packet that is not exactly
// one record, a closed connection or an error is kEnded.
ReadResult ReadRecord(int fd, int stop_fd, HookPipeRecord* record);

// A connected client socket for `path`, or -1.
int Connect(const std::string& path);
// A listening socket at `path` (an old socket file there is replaced), or -1.
int Listen(const std::string& path);

// Waits up to `ms` for `stop_fd`; true when it became readable (stop was asked).
bool WaitForStop(int stop_fd, int ms);

}  // namespace sarnovel::hook_socket
