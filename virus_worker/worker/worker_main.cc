#include "virus_worker/worker/worker_main.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/os/mutex.h"
#include "platform/text/utf.h"
#include "virus_worker/io/frame_io.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/scan/posix_file_walker.h"
#include "virus_worker/worker/worker_controller.h"
#include "virus_worker/worker/worker_options.h"

namespace sarnovel::virus {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

bool HandleIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void WriteErrorFrame(const char* code, const std::string& text) {
  std::string ignored;
  WriteFrame(kOut, Message(MessageType::kError, {"", code, text}), ignored);
}

// Serialised frame output. A message the encoder refuses writes nothing, so the stream stays
// whole and only a failed write marks the output dead; it also wakes the main thread, which may
// be waiting for input that never comes, so the worker ends at the first failed write.
class OutputSink {
 public:
  OutputSink(platform::Mutex& mutex, std::atomic<bool>& alive, int dead_event)
      : mutex_(mutex), alive_(alive), dead_event_(dead_event) {}
  void operator()(const Message& message) const {
    std::vector<uint8_t> frame;
    try {
      frame = EncodeFrame(message);
    } catch (const std::exception&) {
      return;
    }
    platform::MutexLock lock(mutex_);
    std::string error;
    if (!WriteAllBytes(kOut, frame.data(), frame.size(), error) && alive_.exchange(false) && dead_event_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(dead_event_, &one, sizeof one);
    }
  }

 private:
  platform::Mutex& mutex_;
  std::atomic<bool>& alive_;
  int dead_event_;
};

}  // namespace

int RunWorker(int argc, char** argv, IWorkerEngine& engine) {
  // A write to a reader that went away must fail with EPIPE, not end the process.
  signal(SIGPIPE, SIG_IGN);
  // Its client ends a scan (a cancel frame) and the worker (closing its input). A Ctrl-C at the
  // terminal the client runs in reaches the worker too: the client cancels on it, and the worker
  // dying first would turn that cancel into a failed scan with its threats unreported.
  signal(SIGINT, SIG_IGN);
  if (!HandleIsOpen(kIn) || !HandleIsOpen(kOut)) {
    std::fputs("Sarnovel native virus worker requires redirected stdin/stdout pipes.\n", stderr);
    return kExitBadSetup;
  }
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16Lossless(argv[i]));

  WorkerOptions options;
  std::string error;
  if (!ParseWorkerOptions(args, GetModuleDirectory(), options, error)) {
    WriteErrorFrame("bad_options", error);
    return kExitBadSetup;
  }
  if (!engine.Initialize(options.database_folder, options.certs_folder, error)) {
    WriteErrorFrame("engine_init", error.empty() ? "ClamAV initialization failed" : error);
    return kExitEngine;
  }
  try {
    // The folder goes out in display form so an odd byte in its name cannot stop the start.
    const Message ready(MessageType::kReady,
                        {"1", engine.EngineVersion(), platform::Utf16ToUtf8Display(options.database_folder),
                         std::to_string(engine.SignatureCount())});
    if (!WriteFrame(kOut, ready, error)) {
      if (error.rfind("WriteFile failed", 0) != 0 && error != "output closed") WriteErrorFrame("ready", error);
      return kExitReady;
    }
  } catch (const std::exception& e) {
    WriteErrorFrame("ready", e.what());
    return kExitReady;
  }

  // Serialises the frames the main thread and the scanner threads write to the output.
  platform::Mutex output_mutex;
  std::atomic<bool> output_alive{true};
  // Without it a dead output is noticed only at the next input; the worker then still works.
  platform::UniqueFd output_dead(::eventfd(0, EFD_CLOEXEC));
  PosixFileWalker walker;
  int exit_code = kExitOk;
  {
    WorkerController controller(engine, walker, OutputSink(output_mutex, output_alive, output_dead.get()));
    FrameReader reader(kIn, output_dead.get());
    Message request;
    error.clear();
    bool shutdown = false;
    while (output_alive.load()) {
      if (!reader.ReadFrame(request, error)) break;
      if (!controller.Handle(request)) {
        shutdown = true;
        break;
      }
    }
    if (!shutdown) {
      if (output_alive.load() && !error.empty()) {
        platform::MutexLock lock(output_mutex);
        std::string ignored;
        WriteFrame(kOut, Message(MessageType::kError, {"", "protocol_error", error}), ignored);
      }
      exit_code = output_alive.load() ? kExitProtocol : kExitOk;
    }
  }
  return exit_code;
}

}  // namespace sarnovel::virus
