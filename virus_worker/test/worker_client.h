// Starts the worker program as a child with pipes, like the windowed program does, and speaks
// frames to it with time limits so a stuck worker fails a test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "virus_worker/protocol/message.h"

namespace sarnovel::virus {
// Readable test failures: the type and the fields.
inline void PrintTo(const Message& m, std::ostream* os) {
  *os << "{type " << int(m.type);
  for (const auto& f : m.fields) *os << ", \"" << f << "\"";
  *os << "}";
}
}  // namespace sarnovel::virus

namespace sarnovel::virus::testing {

struct WorkerLaunch {
  std::vector<std::string> args;                         // after the program name
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) ours
  bool close_stdin = false;                              // start with descriptor 0 closed
  bool close_stdout = false;                             // start with descriptor 1 closed
  bool as_nobody = false;                                // run as uid and gid 65534 (setpriv)
};

class WorkerClient {
 public:
  explicit WorkerClient(const WorkerLaunch& launch);
  ~WorkerClient();  // kills a worker that is still running
  WorkerClient(const WorkerClient&) = delete;
  WorkerClient& operator=(const WorkerClient&) = delete;

  void Send(const Message& message);
  void SendBytes(const std::vector<uint8_t>& bytes);
  // Closes the worker's input (end of input on its side).
  void CloseInput();
  // Closes our end of the worker's output, so its next write fails.
  void CloseOutputReader();

  // The next whole frame, or nothing when the output ended or the time ran out (a frame the
  // decoder rejects fails the test).
  std::optional<Message> Read(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads frames until one of `type` arrives (collected frames are kept in `seen`).
  std::optional<Message> ReadUntil(MessageType type, std::vector<Message>* seen = nullptr,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Every frame until the output ends.
  std::vector<Message> ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Exit code, or -1 on a signal, or nothing when the worker had not ended in time.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string Stderr();

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // worker's stdin, our write end
  int out_ = -1;  // worker's stdout, our read end
  int err_ = -1;
  std::vector<uint8_t> buffer_;
  std::optional<int> exit_code_;
};

}  // namespace sarnovel::virus::testing
