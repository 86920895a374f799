/*
 * Runs the frame reader and writers over real pipes, checking that messages survive any split of
 * the bytes and that failures give their exact texts. Where sending could block or should overlap
 * with reading, a second thread writes while the test thread reads, and it is joined before its
 * results are compared.
 */
#include "virus_worker/io/frame_io.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "virus_worker/protocol/frame_codec.h"

namespace sarnovel::virus {
namespace {

// Owns both ends of a pipe. A closed end becomes -1, so a test can close one early and the
// destructor will not close a reused descriptor number.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int r() const { return fds_[0]; }
  int w() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }
  void Put(const std::vector<uint8_t>& bytes) {
    std::string error;
    ASSERT_TRUE(WriteAllBytes(w(), bytes.data(), bytes.size(), error)) << error;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

std::vector<uint8_t> Encoded(const Message& m) { return EncodeFrame(m); }

TEST(FrameIo, FrameSplitIntoSingleBytes) {
  Pipe p;
  const Message sent(MessageType::kStartScan, {"r1", "/home", "/tmp"});
  const auto frame = Encoded(sent);
  std::thread writer([&] {
    for (uint8_t b : frame) p.Put({b});
  });
  FrameReader reader(p.r());
  Message got;
  std::string error;
  EXPECT_TRUE(reader.ReadFrame(got, error)) << error;
  writer.join();
  EXPECT_EQ(got, sent);
  EXPECT_EQ(error, "");
}

TEST(FrameIo, SeveralFramesInOneReadThenTheRest) {
  Pipe p;
  const Message a(MessageType::kCancel, {"a"});
  const Message b(MessageType::kCancel, {"b"});
  const Message c(MessageType::kStartScan, {"c", "/root"});
  auto chunk = Encoded(a);
  const auto fb = Encoded(b);
  const auto fc = Encoded(c);
  chunk.insert(chunk.end(), fb.begin(), fb.end());
  // Seven bytes of the third frame stop one short of its eight-byte header, so not even its length
  // can be read until the rest arrives.
  chunk.insert(chunk.end(), fc.begin(), fc.begin() + 7);
  p.Put(chunk);
  FrameReader reader(p.r());
  Message got;
  std::string error;
  ASSERT_TRUE(reader.ReadFrame(got, error));
  EXPECT_EQ(got, a);
  ASSERT_TRUE(reader.ReadFrame(got, error));  // from the buffer: nothing more was written
  EXPECT_EQ(got, b);
  p.Put(std::vector<uint8_t>(fc.begin() + 7, fc.end()));
  ASSERT_TRUE(reader.ReadFrame(got, error));
  EXPECT_EQ(got, c);
}

TEST(FrameIo, ReadFailures) {
  {
    SCOPED_TRACE("writer closed");
    Pipe p;
    // Fewer bytes than a header: the decoder asks for more, and the read then meets the end of the
    // pipe.
    p.Put({'S', 'N', 'V'});
    p.CloseWrite();
    FrameReader reader(p.r());
    Message got;
    std::string error;
    EXPECT_FALSE(reader.ReadFrame(got, error));
    EXPECT_EQ(error, "input closed");
  }
  {
    SCOPED_TRACE("descriptor not readable");
    Pipe p;
    // Reading from the write end fails with EBADF, reported as Windows code 6.
    FrameReader reader(p.w());
    Message got;
    std::string error;
    EXPECT_FALSE(reader.ReadFrame(got, error));
    EXPECT_EQ(error, "ReadFile failed: 6");
  }
  {
    SCOPED_TRACE("header above the limit");
    Pipe p;
    // The length bytes read as 0x00100001, or 1,048,577. The header alone must be refused: the
    // write end stays open, so waiting for the payload would hang.
    p.Put({'S', 'N', 'V', '1', 0x01, 0x00, 0x10, 0x00});
    FrameReader reader(p.r());
    Message got;
    std::string error;
    EXPECT_FALSE(reader.ReadFrame(got, error));
    EXPECT_EQ(error, "payload exceeds limit");
  }
}

TEST(FrameIo, LargestFrameThroughASmallPipe) {
  Pipe p;
  fcntl(p.w(), F_SETPIPE_SZ, 4096);  // forces partial writes
  const std::size_t big = kMaxFieldBytes;
  // The last field fills the payload exactly to kMaxPayload: the 16 taken off are 4 bytes of
  // payload start, 8 for "rrrr" with its length, and 4 for the last field's own length.
  const Message sent(MessageType::kStartScan,
                     {"rrrr", std::string(big, 'a'), std::string(big, 'b'), std::string(big, 'c'),
                      std::string(kMaxPayload - 16 - 3 * (4 + big), 'd')});
  std::string write_error;
  bool wrote = false;
  // Needs its own thread, since the frame outgrows the pipe and the write blocks until someone
  // reads.
  std::thread writer([&] { wrote = WriteFrame(p.w(), sent, write_error); });
  FrameReader reader(p.r());
  Message got;
  std::string error;
  EXPECT_TRUE(reader.ReadFrame(got, error)) << error;
  writer.join();
  EXPECT_TRUE(wrote) << write_error;
  EXPECT_EQ(got, sent);
}

TEST(FrameIo, WriteFailures) {
  // Otherwise writing to a pipe without a reader would kill the process by signal instead of
  // failing with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  {
    SCOPED_TRACE("refused by the encoder");
    Pipe p;
    std::string error;
    EXPECT_FALSE(WriteFrame(p.w(), Message(MessageType::kError, {"", "", "m"}), error));
    EXPECT_EQ(error, "error code and message are required");
    // With the write end closed, the read below returns 0 for an empty pipe instead of blocking.
    p.CloseWrite();
    char c;
    EXPECT_EQ(::read(p.r(), &c, 1), 0) << "nothing may be written";
  }
  {
    SCOPED_TRACE("reader gone");
    Pipe p;
    p.CloseRead();
    std::string error;
    EXPECT_FALSE(WriteFrame(p.w(), Message(MessageType::kShutdown, {}), error));
    EXPECT_EQ(error, "WriteFile failed: 109");
  }
}

}  // namespace
}  // namespace sarnovel::virus
