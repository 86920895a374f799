/*
 * Runs a worker program as a child process and exchanges framed messages with it through two
 * pipes, one into its standard input and one from its standard output. Start stores the pipe ends
 * and the child once the spawn has worked and clears closed_ last; before that and after Close,
 * Send refuses to write. Send writes a message as one frame, while Receive collects bytes in
 * buffer_ until TryDecode can take a whole frame off its front. Input, output and process have
 * separate mutexes, so a Receive waiting for a reply does not hold up a Send.
 */
#include "app/virus/native_virus_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <vector>

#include "app/foundation/os_helpers/program_module.h"
#include "platform/fs/unique_fd.h"
#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/sys/child_process.h"
#include "platform/text/utf.h"
#include "virus_worker/protocol/frame_codec.h"

namespace sarnovel::virus {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

// Longest single poll in Receive, so a waiting call soon notices closed_ or the end of the worker.
constexpr int kPollStepMs = 2;
constexpr int kTerminateWaitMs = 1000;
constexpr int kWorkerNice = 10;

bool IsAbsolute(const std::u16string& path) { return !path.empty() && path.front() == u'/'; }

// Maps errno to a Windows error number, in keeping with the Windows call names used in the
// messages.
std::string ErrnoNumber(int err) { return std::to_string(platform::WinErrorFromErrno(err)); }

// Receive, through ProcessEnded, takes process_mutex_ while holding output_mutex_. No other path
// holds two of the mutexes, so new code must keep that order.
class PosixNativeVirusTransport final : public INativeVirusTransport {
 public:
  ~PosixNativeVirusTransport() override { Close(); }

  bool Start(const NativeVirusWorkerConfig& config, std::string& error) override;
  bool Send(const Message& message, std::string& error) override;
  NativeVirusReceiveResult Receive(Message& message, int64_t timeout_ms, std::string& error) override;
  bool WaitExit(int64_t timeout_ms) override;
  void Terminate() override;
  void Close() override;

 private:
  // True when the decoder gave a message (taken off the buffer) or an error.
  bool TryDecode(Message& message, NativeVirusReceiveResult& result, std::string& error) REQUIRES(output_mutex_);
  bool ProcessEnded() EXCLUDES(process_mutex_);

  platform::Mutex input_mutex_;
  platform::Mutex output_mutex_;
  platform::Mutex process_mutex_;
  UniqueFd input_ GUARDED_BY(input_mutex_);
  UniqueFd output_ GUARDED_BY(output_mutex_);
  // Bytes read but not yet decoded: part of a frame, or several frames in a row.
  std::vector<uint8_t> buffer_ GUARDED_BY(output_mutex_);
  platform::ChildProcess process_ GUARDED_BY(process_mutex_);
  // Atomic because Close sets it before taking any mutex, and Receive reads it while holding
  // output_mutex_.
  std::atomic<bool> closed_{true};
};

// Everything is built in locals first, so a failed start closes its own descriptors and leaves the
// stored pipes and child as they were.
bool PosixNativeVirusTransport::Start(const NativeVirusWorkerConfig& config, std::string& error) {
  error.clear();
  if (config.workerExecutable.empty() || config.databaseDir.empty() || config.certsDir.empty()) {
    error = "worker executable, database, and certificates paths are required";
    return false;
  }
  if (!IsAbsolute(config.workerExecutable) || !IsAbsolute(config.databaseDir) || !IsAbsolute(config.certsDir)) {
    error = "worker paths must be absolute";
    return false;
  }
  const std::string executable = platform::Utf16ToUtf8Lossless(config.workerExecutable);
  struct stat st;
  if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "native virus worker executable was not found";
    return false;
  }
  // One that others could have put there is treated as missing (the check logs why).
  const size_t last_slash = executable.rfind('/');
  // For "/opt/a/worker" this gives "/opt/a". For "/worker" the last slash is at 0, and length 1
  // keeps "/" where 0 would give an empty string.
  const std::string top = config.programFolder.empty() ? executable.substr(0, last_slash == 0 ? 1 : last_slash)
                                                       : platform::Utf16ToUtf8Lossless(config.programFolder);
  // Started from the descriptor the check judged, never by its path again.
  const UniqueFd program = OpenTrustedProgramFile(executable, top);
  if (!program.valid()) {
    error = "native virus worker executable was not found";
    return false;
  }
  // A write to a worker that has ended must fail with EPIPE, not end this process.
  ::signal(SIGPIPE, SIG_IGN);

  int out_pipe[2];
  // O_CLOEXEC keeps these ends out of other programs this process starts. An inherited copy of the
  // write end would keep the worker from seeing its input close.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    error = "CreatePipe(stdout) failed: " + ErrnoNumber(errno);
    return false;
  }
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  int in_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    error = "CreatePipe(stdin) failed: " + ErrnoNumber(errno);
    return false;
  }
  UniqueFd in_read(in_pipe[0]), in_write(in_pipe[1]);

  platform::ChildSpawnOptions options;
  options.argv = {executable, "--database", platform::Utf16ToUtf8Lossless(config.databaseDir), "--certs",
                  platform::Utf16ToUtf8Lossless(config.certsDir)};
  // Only lends the descriptor; `program` must stay open until child.Start returns.
  options.program_fd = program.get();
  options.stdin_fd = in_read.get();
  options.stdout_fd = out_write.get();
  const size_t slash = executable.rfind('/');
  options.working_folder = slash == 0 ? "/" : executable.substr(0, slash);
  options.nice = kWorkerNice;
  platform::ChildProcess child;
  if (const uint32_t e = child.Start(options)) {
    error = "CreateProcessW failed: " + std::to_string(e);
    return false;
  }
  {
    platform::MutexLock lock(output_mutex_);
    output_ = std::move(out_read);
    // Bytes left from an earlier worker would otherwise be decoded as the start of the new one's
    // stream.
    buffer_.clear();
  }
  {
    platform::MutexLock lock(input_mutex_);
    input_ = std::move(in_write);
  }
  {
    platform::MutexLock lock(process_mutex_);
    process_ = std::move(child);
  }
  // The worker's own pipe ends, in_read and out_write, close here as this function returns. If
  // out_write stayed open, reading the output would not report its end when the worker exits.
  closed_.store(false);
  return true;
}

bool PosixNativeVirusTransport::Send(const Message& message, std::string& error) {
  error.clear();
  std::vector<uint8_t> frame;
  try {
    frame = EncodeFrame(message);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // Held for the whole frame, so frames from two threads cannot mix.
  platform::MutexLock lock(input_mutex_);
  if (!input_.valid() || closed_.load()) {
    error = "worker input is closed";
    return false;
  }
  size_t done = 0;
  // A write may take only part: if 60 of 100 bytes go out, `done` becomes 60 and the next pass
  // offers the other 40.
  while (done < frame.size()) {
    const ssize_t n = ::write(input_.get(), frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so a fixed error number stands in for it.
    if (n <= 0) {
      error =
          "writing worker input failed: " + (n < 0 ? ErrnoNumber(errno) : std::to_string(platform::kErrorWriteFault));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// On false, more bytes are needed, and `result` and `error` are left unset.
bool PosixNativeVirusTransport::TryDecode(Message& message, NativeVirusReceiveResult& result, std::string& error) {
  const FrameDecodeResult decoded = DecodeFrame(buffer_.data(), buffer_.size());
  if (decoded.status == kFrameDecoded) {
    message = decoded.message;
    // Only this frame goes: with 50 bytes buffered and 30 consumed, the other 20 move to the front
    // for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
    result = NativeVirusReceiveResult::Received;
    return true;
  }
  if (decoded.status != kFrameNeedMore) {
    error = decoded.error;
    result = NativeVirusReceiveResult::Failed;
    return true;
  }
  return false;
}

bool PosixNativeVirusTransport::ProcessEnded() {
  platform::MutexLock lock(process_mutex_);
  // Wait(0) asks without blocking; the pid test skips it when there is no child.
  return process_.pid() > 0 && process_.Wait(0);
}

NativeVirusReceiveResult PosixNativeVirusTransport::Receive(Message& message, int64_t timeout_ms, std::string& error) {
  error.clear();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  platform::MutexLock lock(output_mutex_);
  NativeVirusReceiveResult result;
  // An earlier read may have brought in several frames, so buffered ones are handed out before any
  // waiting.
  if (TryDecode(message, result, error)) return result;
  for (;;) {
    // Reached only after decoding asked for more bytes, so a buffer this large holds an unfinished
    // frame.
    if (buffer_.size() > kWorkerReceiveBufferLimit) {
      error = "worker frame exceeds the protocol limit";
      return NativeVirusReceiveResult::Failed;
    }
    if (closed_.load() || !output_.valid()) return NativeVirusReceiveResult::Closed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{output_.get(), POLLIN, 0};
    // With 50 ms left this polls for 2, with 1 left for 1, and past the deadline for 0. A timeout
    // of 0 therefore still picks up output already in the pipe.
    const int ready = ::poll(&p, 1, static_cast<int>(left <= 0 ? 0 : left < kPollStepMs ? left : kPollStepMs));
    if (ready < 0 && errno != EINTR) {
      error = "reading worker output failed: " + ErrnoNumber(errno);
      return NativeVirusReceiveResult::Failed;
    }
    if (ready > 0) {
      const size_t old_size = buffer_.size();
      buffer_.resize(old_size + kWorkerReadChunk);
      const ssize_t n = ::read(output_.get(), buffer_.data() + old_size, kWorkerReadChunk);
      // Trims the buffer to what arrived: 10 old bytes plus a read of 5 leave 15, and a failed
      // read leaves 10.
      buffer_.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
      if (n == 0) return NativeVirusReceiveResult::Closed;
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        error = "reading worker output failed: " + ErrnoNumber(errno);
        return NativeVirusReceiveResult::Failed;
      }
    } else if (ready == 0) {
      // Checked only when poll found nothing, so output that poll does see is read before the
      // worker's end is reported.
      if (ProcessEnded()) return NativeVirusReceiveResult::Closed;
      if (Clock::now() >= deadline) return NativeVirusReceiveResult::TimedOut;
    }
    if (TryDecode(message, result, error)) return result;
  }
}

// Returns true at once when there is no child to wait for.
bool PosixNativeVirusTransport::WaitExit(int64_t timeout_ms) {
  platform::MutexLock lock(process_mutex_);
  if (process_.pid() <= 0) return true;
  constexpr int64_t kLongest = 4294967294LL;
  const int64_t wait = timeout_ms < 0 ? 0 : timeout_ms > kLongest ? kLongest : timeout_ms;
  // Wait takes an int, so 3000000000 is cut to 2147483647, while a negative timeout has already
  // become 0.
  return process_.Wait(static_cast<int>(wait > INT32_MAX ? INT32_MAX : wait));
}

void PosixNativeVirusTransport::Terminate() {
  platform::MutexLock lock(process_mutex_);
  // Wait(0) comes first so that a worker that has already ended is not sent a kill.
  if (process_.pid() <= 0 || process_.Wait(0)) return;
  process_.Kill();
  process_.Wait(kTerminateWaitMs);
}

void PosixNativeVirusTransport::Close() {
  // Set before locking: a Receive in its loop holds output_mutex_ and lets go once it sees this
  // flag.
  closed_.store(true);
  {
    platform::MutexLock lock(input_mutex_);
    input_.Reset();
  }
  {
    platform::MutexLock lock(output_mutex_);
    output_.Reset();
    buffer_.clear();
  }
  // A worker still running is left to end on its own once it sees its input closed; it is
  // reaped by a later Terminate or WaitExit, by the next Start, or killed when this object dies.
}

}  // namespace

std::unique_ptr<INativeVirusTransport> MakeNativeVirusTransport() {
  return std::make_unique<PosixNativeVirusTransport>();
}

// Quotes one argument by the Windows command-line rules, where a backslash is special only in a
// run that leads up to a double quote. Runs are therefore counted and written once the next
// character is known.
std::u16string QuoteWindowsArgument(const std::u16string& argument) {
  if (argument.empty()) return u"\"\"";
  // Without a space, tab or quote the text needs no change, even with backslashes, as in C:\dir\x.
  if (argument.find_first_of(u" \t\"") == std::u16string::npos) return argument;
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Doubling keeps the run literal and the extra one escapes the quote: one backslash before a
      // quote becomes three.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  // The closing quote follows, so a run at the end is doubled, two becoming four; otherwise it
  // could escape that quote.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace sarnovel::virus
