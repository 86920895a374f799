// The line between a running instance and a later one: a Unix stream socket in the per-user
// runtime folder.
//
// Request (later instance to running one): "BRSI", then the window class and the window title
// as u16 little-endian lengths followed by that many UTF-16LE units (each at most 259; empty
// means any). Reply: one byte, 1 when a matching window was found and brought forward, else 0.
// Both ends check with SO_PEERCRED that the other runs as the same user and drop it otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel {

// Answers (class, title): true when a window was found and activated.
using ActivationHandler = std::function<bool(const std::u16string& window_class, const std::u16string& title)>;

// The running instance's side. Requests are served on the thread that started the listener,
// whenever that thread waits for messages (the descriptors join its message queue's wait).
// Nothing there waits for a peer: bytes are taken as they arrive, at most 16 connections are
// read at once (a newer one displaces the oldest) and each for at most 500 ms.
class InstanceListener {
 public:
  // Binds `socket_path`, replacing a file left there by an instance that died; the caller
  // holds the instance lock, so no live listener owns that file. Null (and `error`) on failure.
  static std::unique_ptr<InstanceListener> Start(const std::string& socket_path, ActivationHandler handler,
                                                 std::string* error);
  // Stops serving and removes the socket file. Call on the thread that started it.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  // A connection whose request has not fully arrived.
  struct Pending {
    int fd;
    uint64_t deadline;  // layer ticks
    std::vector<uint8_t> bytes;
  };
  InstanceListener(int fd, std::string path, ActivationHandler handler);
  void ServeReady();
  void ReadPending(int connection);
  void Drop(int connection);
  void DropExpired();

  int fd_;
  std::string path_;
  ActivationHandler handler_;
  platform::DWORD thread_id_;
  std::vector<Pending> pending_;  // oldest first
};

enum class ActivationReply { kActivated, kNoWindow, kNoAnswer };

// One attempt by a later instance: connect, check the peer, ask, and wait up to `limit_ms` for
// the reply. kNoAnswer when nobody listens, the peer is someone else or it does not answer.
ActivationReply RequestActivation(const std::string& socket_path, const std::u16string& window_class,
                                  const std::u16string& title, uint32_t limit_ms);

}  // namespace sarnovel
