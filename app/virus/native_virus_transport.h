// The worker process and the pipes to it: the virus session's only way to the worker.
//
// Start spawns the worker {executable, "--database", folder, "--certs", folder} with its
// standard input and output on pipes (our ends close-on-exec), standard error on /dev/null,
// the executable's folder as working folder and niceness +10. Send writes one whole frame;
// Receive decodes frames from the worker's output, waiting with poll in steps of at most
// 2 ms so a closing transport is seen within one step. SIGPIPE is ignored: a send to a worker
// that has gone fails with "writing worker input failed: 109".
// Thread rules: Send, Receive and the process operations may run on different threads; each
// operation takes its own mutex (Receive also the process mutex, inside its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/virus/native_virus_worker_config.h"
#include "virus_worker/protocol/message.h"

namespace sarnovel::virus {

enum class NativeVirusReceiveResult : uint8_t {
  Received = 0,  // one whole message
  TimedOut = 1,  // nothing whole before the deadline
  Closed = 2,    // the transport is closed, or the worker's output ended; no error text
  Failed = 3,    // a decode error, a frame over the limit or a read error; the text says which
};

// More buffered bytes than this without a whole frame are an error: one less than the largest
// frame (an 8-byte head and a 1 MiB payload).
inline constexpr size_t kWorkerReceiveBufferLimit = 0x100007;
inline constexpr size_t kWorkerReadChunk = 0x10000;

class INativeVirusTransport {
 public:
  virtual ~INativeVirusTransport() = default;
  // Expects a closed transport. Every operation clears its error text first.
  virtual bool Start(const NativeVirusWorkerConfig& config, std::string& error) = 0;
  virtual bool Send(const Message& message, std::string& error) = 0;
  // A negative timeout counts as 0 (one look at the pipe).
  virtual NativeVirusReceiveResult Receive(Message& message, int64_t timeout_ms, std::string& error) = 0;
  // True when there is no worker or it ended within the time (it is then reaped).
  virtual bool WaitExit(int64_t timeout_ms) = 0;
  // SIGKILL to a worker that still runs, then up to 1000 ms for it to end.
  virtual void Terminate() = 0;
  // Closes the pipes and forgets the worker (a worker still running sees its input end); may
  // be called any number of times.
  virtual void Close() = 0;
};

std::unique_ptr<INativeVirusTransport> MakeNativeVirusTransport();

// Quotes one argument so the Microsoft C run time's parser gives it back unchanged. Kept for
// the design's command-line texts; the transport itself passes an argv array.
std::u16string QuoteWindowsArgument(const std::u16string& argument);

}  // namespace sarnovel::virus
