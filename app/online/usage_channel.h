// The usage-report channel: delivers usage records (a category and a JSON text) to the report
// host over HTTPS when the settings name one, and sends nothing otherwise.
//
// It is ready when both setup texts are set and the host is an https address. Send never
// blocks: it queues the record for one sender thread, which POSTs each record in order (the
// request is described in doc/online-services.md); a full queue drops new records, and a
// failed delivery is not retried. The sender starts with the first configuration; configuring
// again keeps it and its queue. Destruction stops the transfer under way and joins the sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "platform/os/mutex.h"

namespace async_http_client {
class CurlMultiLoop;
}

namespace sarnovel {

namespace analytics {
struct Event;
}

class UsageChannel {
 public:
  static constexpr size_t kQueueLimit = 256;

  UsageChannel() = default;
  ~UsageChannel();
  UsageChannel(const UsageChannel&) = delete;
  UsageChannel& operator=(const UsageChannel&) = delete;

  // The channel the program's records go through.
  static UsageChannel& Instance();

  void Configure(const std::u16string& channel_id, const std::u16string& channel_key, const std::u16string& host);
  bool IsReady() const;
  // False when the record is dropped (not ready, or the queue is full).
  bool Send(const std::u16string& category, const std::u16string& json);
  // How many sender threads this channel has started (0 or 1).
  uint64_t SenderStarts() const { return sender_starts_.load(); }
  // How many records Send has queued so far; only these can ever leave.
  uint64_t QueuedRecords() const { return queued_records_.load(); }

 private:
  struct Config {
    std::string id, key, host;
  };
  struct Record {
    std::string category, json;
  };
  static bool Ready(const Config& config);
  void SenderLoop();
  void Deliver(const Config& config, const Record& record);

  mutable sarnovel::platform::Mutex mutex_;
  sarnovel::platform::CondVar wake_;
  Config config_ GUARDED_BY(mutex_);
  std::deque<Record> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  async_http_client::CurlMultiLoop* loop_ GUARDED_BY(mutex_) = nullptr;
  std::thread sender_ GUARDED_BY(mutex_);  // joined by the destructor
  std::atomic<uint64_t> sender_starts_{0};
  std::atomic<uint64_t> queued_records_{0};
};

// True when the switch is exactly "1"; when it is empty, true unless the reporter address
// (ASCII letters lowered) contains "logpost"; false for any other switch text.
bool ShouldEnableLogReporter(const std::u16string& report_switch, const std::u16string& reporter_url);
// The report switch of the settings, read as "1" once ConfigureUsageReporter found it empty.
std::u16string EffectiveReportSwitch();
// Prepares the process's channel from the settings of the moment; true when records can be
// sent now. False, with the channel unchanged, when ShouldEnableLogReporter refuses.
bool ConfigureUsageReporter();
// The tracker's sink: the event as a category "1" record, when the channel is ready.
void SendAnalyticsEvent(const analytics::Event& event);

}  // namespace sarnovel
