/*
 * Moves whole protocol frames over file descriptors. Reading gathers raw bytes in a buffer until
 * the decoder finds a complete frame at the front, removes it and keeps the rest for the next
 * call. Writing encodes the message first, then loops until the descriptor has taken every byte.
 * Because leftover bytes live in the reader, one reader must serve a descriptor for the whole
 * conversation.
 */
#include "virus_worker/io/frame_io.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <exception>

#include "platform/os/win_error.h"
#include "virus_worker/protocol/frame_codec.h"

namespace sarnovel::virus {

FrameReader::FrameReader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) { buffer_.reserve(kReadChunk); }

namespace {

// Waits until `fd` has input (or its end) or `stop_fd` is readable; false for the stop.
bool WaitForInput(int fd, int stop_fd) {
  if (stop_fd < 0) return true;
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // the read then says what is wrong
    // The stop is looked at first, so it wins when both are ready. Any event counts, so a hang-up
    // on the stop pipe stops the wait too.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace

bool FrameReader::ReadFrame(Message& message, std::string& error) {
  error.clear();
  for (;;) {
    // Decoding comes before waiting, so frames already in the buffer are returned even after a
    // stop or the end of input.
    FrameDecodeResult r = DecodeFrame(buffer_.data(), buffer_.size());
    if (r.status == kFrameDecoded) {
      message.type = r.message.type;
      message.fields = std::move(r.message.fields);
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
      return true;
    }
    if (r.status == kFrameInvalid) {
      error = std::move(r.error);
      return false;
    }
    if (buffer_.size() >= kMaxFrame) {
      error = "input frame exceeds protocol limit";
      return false;
    }
    if (!WaitForInput(fd_, stop_fd_)) {
      error = "stopped";
      return false;
    }
    // Grows the buffer, reads into the new tail, then cuts it to what arrived: with 100 bytes held
    // and 7 read, the size goes to 65636 and back to 107.
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data() + old, kReadChunk);
    } while (got < 0 && errno == EINTR);
    const int err = errno;
    buffer_.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      error = "ReadFile failed: " + std::to_string(platform::WinErrorFromErrno(err));
      return false;
    }
    if (got == 0) {
      error = "input closed";
      return false;
    }
  }
}

bool WriteAllBytes(int fd, const uint8_t* buf, std::size_t size, std::string& error) {
  error.clear();
  while (size > 0) {
    const ssize_t put = ::write(fd, buf, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = "WriteFile failed: " + std::to_string(platform::WinErrorFromErrno(errno));
      return false;
    }
    if (put == 0) {
      error = "output closed";
      return false;
    }
    buf += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WriteFrame(int fd, const Message& message, std::string& error) {
  error.clear();
  std::vector<uint8_t> frame;
  try {
    frame = EncodeFrame(message);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return WriteAllBytes(fd, frame.data(), frame.size(), error);
}

}  // namespace sarnovel::virus
