// One message of the worker protocol, shared by the worker and the windowed program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::virus {

enum class MessageType : uint8_t {
  kReady = 1,
  kStartScan = 2,
  kCancel = 3,
  kShutdown = 4,
  kProgress = 5,
  kThreat = 6,
  kComplete = 7,
  kError = 8,
};

struct Message {
  uint8_t type = 0;
  // UTF-8 texts without NUL bytes; their meaning depends on the type (see doc/virus-worker-protocol.md).
  std::vector<std::string> fields;

  Message() = default;
  Message(MessageType t, std::vector<std::string> f) : type(static_cast<uint8_t>(t)), fields(std::move(f)) {}
  MessageType Type() const { return static_cast<MessageType>(type); }
  bool operator==(const Message&) const = default;
};

}  // namespace sarnovel::virus
