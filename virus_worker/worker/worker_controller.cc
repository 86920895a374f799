/*
 * Turns requests from the main thread into one background scan, and that scan's events into
 * messages for the output callable. Handle checks and routes each request; StartScan launches
 * RunScan on its own thread, which passes the controller to ScanCoordinator::Run as the event
 * sink. The threads share two flags: cancel_, set by a Cancel, a Shutdown, the destructor or a
 * failed output and cleared when the next scan starts, and running_, which decides between busy
 * and not_active answers. Every message leaves through Emit.
 */
#include "virus_worker/worker/worker_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "platform/text/utf.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/scan/scan_coordinator.h"

namespace sarnovel::virus {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMaxHoldMs = 5000;
constexpr auto kHoldSlice = std::chrono::milliseconds(25);
constexpr std::size_t kMaxErrorDetail = 4096;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

Message ErrorMessage(const std::string& id, const char* code, std::string text) {
  return Message(MessageType::kError, {id, code, std::move(text)});
}

// Longest prefix of at most `max` bytes that ends on a UTF-8 character boundary.
std::string CutUtf8(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character, so the end moves back. Cutting "aé" (3 bytes) to 2 finds 0xA9 there and keeps "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Frames carry the display form: each byte of a name that is not UTF-8 reads as U+FFFD.
std::string WirePath(const std::u16string& path) { return platform::Utf16ToUtf8Display(path); }

}  // namespace

uint32_t ParseScanHoldMs(const char* value) {
  // The limit counts characters (UTF-16 units, as the wide environment does), not bytes.
  if (value == nullptr || platform::Utf8ToUtf16Lossless(value).size() > 15) return 0;
  const char* p = value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t n = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > 0xFFFFFFFFULL) overflow = true, n = 0xFFFFFFFFULL;
  }
  uint32_t ms = static_cast<uint32_t>(n);
  // A minus sign wraps modulo 2^32, so "-1" becomes 4294967295 and is then capped to 5000. A value
  // that overflowed stays at 4294967295 whatever its sign.
  if (!overflow && negative) ms = static_cast<uint32_t>(0u - ms);
  return std::min(ms, kMaxHoldMs);
}

std::string ScanFileErrorText(const std::string& path, const std::string& text) {
  const std::string detail = CutUtf8(text, kMaxErrorDetail);
  // The 2 is for ": ". With the detail "E", room is kMaxFieldBytes - 3; a longer path keeps at
  // most kMaxFieldBytes - 6 bytes, and "...", ": " and "E" fill the remaining 6.
  const std::size_t room = kMaxFieldBytes - detail.size() - 2;
  if (path.size() <= room) return path + ": " + detail;
  return CutUtf8(path, room - 3) + "...: " + detail;
}

WorkerController::WorkerController(IScanEngine& engine, IFileWalker& walker, Output output)
    : engine_(engine), walker_(walker), output_(std::move(output)) {}

WorkerController::~WorkerController() {
  cancel_.exchange(true);
  JoinScanThread();
}

bool WorkerController::Handle(const Message& message) {
  std::string error;
  if (!ValidateMessage(message, error)) {
    Emit(ErrorMessage("", "bad_request", error));
    return true;
  }
  switch (message.Type()) {
    case MessageType::kStartScan:
      StartScan(message);
      return true;
    case MessageType::kCancel:
      Cancel(message);
      return true;
    case MessageType::kShutdown:
      cancel_.exchange(true);
      JoinScanThread();
      return false;
    default:
      Emit(ErrorMessage("", "unsupported_message", "worker accepts only StartScan, Cancel, and Shutdown"));
      return true;
  }
}

void WorkerController::StartScan(const Message& message) {
  const std::string id = message.fields[0];
  {
    platform::MutexLock lock(mutex_);
    if (running_.load()) {
      Emit(ErrorMessage(id, "busy", "a virus scan is already running"));
      return;
    }
  }
  // running_ goes false before the old thread ends, so that thread may still be joinable, and
  // assigning over it would call std::terminate. The join takes mutex_ itself, so the lock above
  // must be released first.
  JoinScanThread();
  std::vector<std::u16string> roots;
  try {
    for (std::size_t i = 1; i < message.fields.size(); ++i) roots.push_back(Utf8ToUtf16(message.fields[i]));
  } catch (const std::exception& e) {
    Emit(ErrorMessage(id, "invalid_path", e.what()));
    return;
  }
  platform::MutexLock lock(mutex_);
  // Both flags change after the join and before the new thread starts. Clearing cancel_ earlier
  // would let a failed last frame of the old scan cancel this one; setting running_ later could
  // overwrite the false stored by a quick RunScan and leave the controller busy.
  cancel_.exchange(false);
  running_.exchange(true);
  active_id_ = id;
  {
    platform::MutexLock progress(progress_mutex_);
    throttle_.Reset();
  }
  try {
    scan_thread_ = std::thread([this, id, roots = std::move(roots)] { RunScan(id, roots); });
  } catch (const std::system_error& e) {
    // No thread, so no Complete would ever come: answer the way a failed walk ends.
    running_.exchange(false);
    Emit(ErrorMessage(id, "walk_error", std::string("scan thread could not be started: ") + e.what()));
    Emit(Message(MessageType::kComplete, {id, "0", "0", "0", "0"}));
  }
}

void WorkerController::Cancel(const Message& message) {
  platform::MutexLock lock(mutex_);
  // active_id_ keeps its value after the scan ends, so running_ is tested too; a late cancel of a
  // finished scan gets not_active.
  if (running_.load() && message.fields[0] == active_id_) {
    cancel_.exchange(true);
  } else {
    Emit(ErrorMessage(message.fields[0], "not_active", "request is not the active virus scan"));
  }
}

void WorkerController::RunScan(const std::string& request_id, const std::vector<std::u16string>& roots) {
  const auto start = Clock::now();
  const uint32_t hold_ms = ParseScanHoldMs(std::getenv(kScanHoldVariable));
  // Sleeping in slices lets a cancel end the hold within about 25 ms; a hold of 60 ms sleeps 25,
  // 25 and 10.
  for (auto remaining = std::chrono::milliseconds(hold_ms); remaining.count() > 0 && !cancel_.load();) {
    const auto slice = std::min<std::chrono::milliseconds>(kHoldSlice, remaining);
    std::this_thread::sleep_for(slice);
    remaining -= slice;
  }
  ScanSummary summary;
  try {
    summary = ScanCoordinator::Run(request_id, roots, engine_, walker_, *this, cancel_, 0);
  } catch (const std::exception& e) {
    // An exception that leaves a std::thread function ends the process, so it becomes a walk error
    // and Complete still follows.
    summary.walk_error = std::string("scan could not run: ") + e.what();
    summary.cancelled = cancel_.load();
  }
  const int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000;
  if (!summary.walk_error.empty()) Emit(ErrorMessage(request_id, "walk_error", summary.walk_error));
  // Cleared before Complete goes out, so a client that answers Complete with a new StartScan is
  // not told busy; StartScan then joins what is left of this thread.
  running_.exchange(false);
  Emit(Message(MessageType::kComplete,
               {request_id, std::to_string(summary.files_scanned), std::to_string(summary.threats_found),
                std::to_string(elapsed_ms), summary.cancelled ? "1" : "0"}));
}

void WorkerController::JoinScanThread() {
  std::thread thread;
  {
    platform::MutexLock lock(mutex_);
    if (!scan_thread_.joinable()) return;
    if (scan_thread_.get_id() == std::this_thread::get_id()) {
      scan_thread_.detach();
      return;
    }
    // Moved out under the lock but joined outside it, so mutex_ is not held while the scan winds
    // down. A second call finds nothing joinable and returns.
    thread = std::move(scan_thread_);
  }
  thread.join();
}

// Lets no exception out, because it also runs on scanner threads and in RunScan outside the try
// block. A failed output asks the scan to stop instead.
void WorkerController::Emit(const Message& message) {
  try {
    if (!output_) throw std::bad_function_call();
    output_(message);
  } catch (...) {
    cancel_.exchange(true);
  }
}

void WorkerController::EmitFileFrame(const std::string& request_id, const std::string& path, Message message) {
  std::string refusal;
  if (ValidateMessage(message, refusal)) {
    // Fields that are each within their limit can still be too large together. Each counts its
    // size plus 4, so a one-byte id adds 5.
    uint64_t payload = kMinPayload;
    for (const auto& f : message.fields) payload += 4 + f.size();
    if (payload <= kMaxPayload) return Emit(message);
    refusal = "payload is too large";
  }
  Emit(ErrorMessage(request_id, "scan_file_error", ScanFileErrorText(path, refusal)));
}

void WorkerController::OnProgress(const std::string& request_id, uint64_t files_scanned, const std::u16string& path) {
  try {
    const int64_t now = NowNs();
    {
      platform::MutexLock lock(progress_mutex_);
      // An event held back here is dropped, not queued; the final count reaches the client in
      // Complete.
      if (!throttle_.Admit(files_scanned, now)) return;
    }
    // The path here is only for display: cut it rather than lose the count.
    Emit(Message(MessageType::kProgress,
                 {request_id, std::to_string(files_scanned), CutUtf8(WirePath(path), kMaxFieldBytes)}));
  } catch (...) {
    cancel_.exchange(true);
  }
}

void WorkerController::OnThreat(const std::string& request_id, const std::u16string& path, const std::string& name,
                                const ScannedFile& file) {
  try {
    const std::string wire = WirePath(path);
    EmitFileFrame(request_id, wire,
                  Message(MessageType::kThreat, {request_id, wire, name, std::to_string(file.identity.device),
                                                 std::to_string(file.identity.inode), std::to_string(file.size),
                                                 std::to_string(file.modified)}));
  } catch (...) {
    cancel_.exchange(true);
  }
}

void WorkerController::OnFileError(const std::string& request_id, const std::u16string& path,
                                   const std::string& error) {
  try {
    const std::string wire = WirePath(path);
    EmitFileFrame(request_id, wire, ErrorMessage(request_id, "scan_file_error", ScanFileErrorText(wire, error)));
  } catch (...) {
    cancel_.exchange(true);
  }
}

}  // namespace sarnovel::virus
