/*
 * Starts a virus worker on a given database and lets its first message decide whether that
 * database can be loaded. One function fills in the worker's configuration from the program
 * folder; the other drives a transport through Start, repeated Receive, an optional Shutdown
 * message, WaitExit and Close. Once Start has succeeded, success, cancellation, time-out and
 * worker errors all leave the loop by `break`, so they share the same teardown.
 */
#include "app/virus/native_virus_db_check.h"

#include <chrono>

#include "app/virus/native_virus_transport.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

// `cancel` and the deadline are looked at between receives, so this wait sets how quickly either
// is noticed.
constexpr int64_t kPollMs = 100;

std::u16string InFolder(const std::string& folder, const char* relative) {
  return platform::Utf8ToUtf16Lossless(folder + "/" + relative);
}

}  // namespace

NativeVirusWorkerConfig ProgramVirusWorkerConfig(const std::string& program_folder, const std::u16string& database) {
  NativeVirusWorkerConfig config;
  config.workerExecutable = InFolder(program_folder, "VirusWorker/Sarnovel.VirusWorker.Native");
  config.databaseDir = database;
  config.certsDir = InFolder(program_folder, "VirusWorker/certs");
  config.readyTimeoutMs = 90000;
  config.shutdownWaitMs = 500;
  return config;
}

bool LoadsInVirusWorker(const NativeVirusWorkerConfig& config, const std::atomic<bool>* cancel, std::u16string& error) {
  error.clear();
  std::unique_ptr<INativeVirusTransport> transport = MakeNativeVirusTransport();
  std::string text;
  if (!transport->Start(config, text)) {
    error = platform::Utf8ToUtf16Lossless(text);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.readyTimeoutMs);
  Message message;
  bool ready = false;
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      error = u"the database check was cancelled";
      break;
    }
    const NativeVirusReceiveResult got = transport->Receive(message, kPollMs, text);
    if (got == NativeVirusReceiveResult::Received) {
      ready = message.type == static_cast<uint8_t>(MessageType::kReady);
      if (!ready) {
        // The text is the third field, so a shorter Error, like any other message type, gets the
        // fixed wording.
        const bool has_text = message.type == static_cast<uint8_t>(MessageType::kError) && message.fields.size() >= 3;
        error = platform::Utf8ToUtf16Lossless(has_text ? message.fields[2] : "unexpected worker message");
      }
      break;
    }
    if (got != NativeVirusReceiveResult::TimedOut) {
      error = platform::Utf8ToUtf16Lossless(text.empty() ? "the virus worker ended without an answer" : text);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = u"the virus worker did not load the database in time";
      break;
    }
  }
  // Only a worker that answered Ready is asked to shut down; otherwise it just gets the shutdown
  // wait before Terminate.
  if (ready) transport->Send(Message(MessageType::kShutdown, {}), text);
  if (!transport->WaitExit(static_cast<int64_t>(config.shutdownWaitMs))) transport->Terminate();
  transport->Close();
  return ready;
}

}  // namespace sarnovel::virus
