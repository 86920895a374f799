// Whole frames over file descriptors: the worker's stdin reader and the stdout writer.
//
// Neither function throws; failures are false plus an English text. Error numbers in the texts
// are Windows error codes mapped from errno (a write to a closed pipe reads "WriteFile failed: 109").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "virus_worker/protocol/message.h"

namespace sarnovel::virus {

inline constexpr std::size_t kReadChunk = 65536;

class FrameReader {
 public:
  // The descriptors are borrowed and never closed. When `stop_fd` (-1: none) becomes readable,
  // a read waiting for input gives up with "stopped".
  explicit FrameReader(int fd, int stop_fd = -1);

  // Next message, or false with "input closed", "ReadFile failed: <code>", "stopped",
  // "input frame exceeds protocol limit" or the decoder's text. Called by one thread.
  bool ReadFrame(Message& message, std::string& error);

 private:
  int fd_;
  int stop_fd_;
  std::vector<uint8_t> buffer_;
};

// Writes every byte of buf; false with "output closed" or "WriteFile failed: <code>".
bool WriteAllBytes(int fd, const uint8_t* buf, std::size_t size, std::string& error);

// Encodes and writes one frame. Refused messages write nothing and give the encoder's text.
// No lock of its own: callers that share a descriptor serialise their calls.
bool WriteFrame(int fd, const Message& message, std::string& error);

}  // namespace sarnovel::virus
