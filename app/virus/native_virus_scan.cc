/*
 * Runs scans through the worker and turns its messages into published updates. StartScan resets
 * the shared state under state_mutex and sends a request with a new id; HandleWorkerMessage then
 * applies messages carrying that id until Complete or a fatal Error clears `scanning`. CancelScan
 * only sends a request, leaving the scan open for the worker's answer. SeedThreats fills the same
 * threat lists from given records instead of a scan. Updates are copied under the lock and
 * published after it is released.
 */
#include "app/foundation/base/file_queries.h"
#include "app/virus/native_virus_session_impl.h"
#include "platform/fs/scan_root.h"
#include "virus_worker/protocol/frame_codec.h"

namespace sarnovel::virus {
namespace {

// Least gap between updates caused by Progress messages, 100 ms; threats and errors are published
// without waiting for it.
constexpr int64_t kProgressIntervalNs = 100000000;

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Chosen while the lock is held and acted on after its release.
enum class Publication { kNone, kRegular, kFinal };

}  // namespace

// Bad roots or a busy session return false with the session unchanged. A failed send also returns
// false, but by then the old threats are gone and a Failed update has been published.
bool NativeVirusSession::Impl::StartScan(const std::vector<std::u16string>& roots, UpdateCallback callback) {
  if (roots.empty()) return false;
  // The empty first field holds the place of the request id, which is known only once the lock is
  // taken; the roots follow it.
  Message request(MessageType::kStartScan, {""});
  std::vector<std::string> resolved;
  for (const std::u16string& root : roots) {
    if (root.empty()) return false;
    try {
      request.fields.push_back(Utf16ToUtf8(root));
    } catch (...) {
      return false;
    }
    std::string real = platform::ResolvedScanRoot(ToFileSystemPath(root));  // as the worker resolves it
    // A root that does not resolve is still sent to the worker but not recorded, so it never
    // permits a removal.
    if (!real.empty()) resolved.push_back(std::move(real));
  }
  auto state = sessions::MakeNotificationState<NativeVirusUpdate>(std::move(callback));
  std::shared_ptr<UpdateState> previous;
  NativeVirusUpdate copy;
  std::string id;
  {
    platform::MutexLock lock(state_mutex);
    if (!ready || scanning || cleaning || stopping) return false;
    // Each request gets a new number, so a late message of an earlier scan no longer matches
    // request_id.
    id = std::to_string(++request_counter);
    request.fields[0] = id;
    request_id = id;
    // `threats` and `threat_roots` run in parallel: the entry at one index belongs to the threat
    // at the same index, so they must be cleared and extended together.
    threats.clear();
    threat_roots.clear();
    scan_roots = std::move(resolved);
    update = NativeVirusUpdate();
    update.state = NativeVirusState::Scanning;
    scanning = true;
    cancel_pending = false;
    last_frame = std::chrono::steady_clock::now();
    previous = std::exchange(update_state, state);
    copy = update;
  }
  if (previous) sessions::Close(*previous);
  PublishUpdate(state, copy);
  std::string error;
  if (transport->Send(request, error)) return true;
  {
    platform::MutexLock lock(state_mutex);
    // With the request unsent, no final message can be expected to end the scan, so it is ended
    // here.
    scanning = false;
    update.state = NativeVirusState::Failed;
    update.errorCode = u"worker_send_failed";
    update.errorMessage = WideOr(error, u"native virus worker error");
    copy = update;
  }
  PublishFinalUpdate(state, copy);
  scan_cv.NotifyAll();
  return false;
}

void NativeVirusSession::Impl::CancelScan() {
  Message cancel;
  {
    platform::MutexLock lock(state_mutex);
    if (!scanning) return;
    cancel = Message(MessageType::kCancel, {request_id});
    // Repeated calls send Cancel again, but cancel_sent keeps the time of the first.
    if (!cancel_pending) {
      cancel_pending = true;
      cancel_sent = std::chrono::steady_clock::now();
    }
  }
  std::string ignored;
  transport->Send(cancel, ignored);
}

// Accepted only by an idle session whose threat list is empty, so it cannot overwrite the results
// of a scan. Either all records are taken or none.
bool NativeVirusSession::Impl::SeedThreats(std::vector<NativeVirusThreat> records) {
  if (records.empty()) return false;
  std::vector<std::vector<std::string>> roots;
  for (const NativeVirusThreat& t : records) {
    const std::string path = ToFileSystemPath(t.path);
    // Each record's own folder becomes its only root. Keeping the slash makes "/x" give "/" rather
    // than an empty string. A folder that does not resolve leaves no root, and removal will refuse
    // that threat.
    const size_t slash = path.rfind('/');
    const std::string folder =
        platform::ResolvedScanRoot(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
    roots.push_back(folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder});
  }
  platform::MutexLock lock(state_mutex);
  if (!ready || scanning || cleaning || stopping || !threats.empty()) return false;
  for (const NativeVirusThreat& t : records) {
    if (t.path.empty()) return false;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    // RemoveThreats requires each index to equal the position in the list, so indexes that came
    // with the records are replaced.
    records[i].index = i;
    records[i].removed = false;
  }
  threats = std::move(records);
  threat_roots = std::move(roots);
  return true;
}

void NativeVirusSession::Impl::HandleWorkerMessage(const Message& message) {
  std::string invalid;
  // A malformed message fails the whole transport instead of being skipped.
  if (!ValidateMessage(message, invalid)) {
    FailTransport(invalid);
    return;
  }
  // Every text is converted before anything changes, so a conversion failure changes nothing.
  std::vector<std::u16string> wide;
  NativeVirusThreat threat;
  // std::stoull throws on text that is not a number or is too large, so a bad identity field ends
  // in the same catch as a failed text conversion.
  try {
    for (const std::string& field : message.fields) wide.push_back(Utf8ToUtf16(field));
    if (message.Type() == MessageType::kThreat) {
      threat.path = wide[1];
      threat.fileName = FileNameOf(threat.path);
      threat.threatName = wide[2];
      // The file as the worker read it; the path is not looked at here, since what stands there
      // now may already be another file.
      threat.file = {std::stoull(message.fields[3]), std::stoull(message.fields[4]), std::stoull(message.fields[5]),
                     std::stoull(message.fields[6])};
      threat.sizeBytes = threat.file.sizeBytes;
    }
  } catch (...) {
    FailTransport("native virus worker message conversion failed");
    return;
  }

  Publication publication = Publication::kNone;
  NativeVirusUpdate copy;
  std::shared_ptr<UpdateState> state;
  {
    platform::MutexLock lock(state_mutex);
    // Drops messages of another request and those arriving after the scan has ended, such as a
    // Progress behind its Complete.
    if (!scanning || message.fields.empty() || message.fields[0] != request_id) return;
    switch (message.Type()) {
      case MessageType::kProgress: {
        if (!IsDecimalField(message.fields[1])) return;
        update.state = NativeVirusState::Scanning;
        update.scannedFiles = std::stoull(message.fields[1]);
        update.currentPath = wide[2];
        const int64_t now = SteadyNowNs();
        // A Progress 40 ms after the last publication only changes `update`; the next published
        // copy includes it.
        if (last_published_ns == 0 || now - last_published_ns >= kProgressIntervalNs) {
          last_published_ns = now;
          publication = Publication::kRegular;
        }
        break;
      }
      case MessageType::kThreat:
        threat.index = threats.size();
        threats.push_back(std::move(threat));
        threat_roots.push_back(scan_roots);
        update.threatCount = threats.size();
        // Restarts the interval, so a Progress right behind a threat is held back.
        last_published_ns = SteadyNowNs();
        publication = Publication::kRegular;
        break;
      case MessageType::kComplete:
        if (!IsDecimalField(message.fields[1]) || !IsDecimalField(message.fields[2])) return;
        update.scannedFiles = std::stoull(message.fields[1]);
        // The worker's own total replaces the count kept from the threats received.
        update.threatCount = std::stoull(message.fields[2]);
        update.state = message.fields[4] == "1" ? NativeVirusState::Cancelled : NativeVirusState::Completed;
        scanning = false;
        cancel_pending = false;
        publication = Publication::kFinal;
        break;
      case MessageType::kError:
        update.errorCode = wide[1];
        update.errorMessage = wide[2];
        // These two codes count one more item as not scanned and the scan goes on; any other code
        // ends it as Failed.
        if (message.fields[1] == "scan_file_error" || message.fields[1] == "walk_error") {
          ++update.notScannedCount;
          publication = Publication::kRegular;
        } else {
          update.state = NativeVirusState::Failed;
          scanning = false;
          cancel_pending = false;
          publication = Publication::kFinal;
        }
        break;
      default:
        return;
    }
    // The copy and its notification state are taken under one lock, so both belong to the same
    // scan even if another starts before publishing.
    copy = update;
    state = update_state;
  }
  if (publication == Publication::kRegular) PublishUpdate(state, copy);
  if (publication == Publication::kFinal) {
    PublishFinalUpdate(state, copy);
    // Waiters are woken only after the final update has been published.
    scan_cv.NotifyAll();
  }
}

}  // namespace sarnovel::virus
