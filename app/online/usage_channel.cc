/*
 * Carries usage records from callers to the report host on a background thread. An analytics event
 * first has the process's channel configured from current settings, then becomes a record that
 * Send queues; SenderLoop takes records out one at a time, and Deliver signs and posts each. One
 * mutex covers the settings, the queue, the stop flag and the pointer to the running transfer, and
 * is released while the network is in use, so callers do not wait for the host.
 */
#include "app/online/usage_channel.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

#include "app/foundation/base/text_convert.h"
#include "app/online/analytics_event.h"
#include "app/online/async_http_client.h"
#include "app/online/http_text.h"
#include "app/online/product_facts.h"
#include "app/online/usage_record.h"
#include "platform/text/ascii_case.h"

namespace sarnovel {
namespace {

constexpr int64_t kUsageConnectTimeoutMs = 15000;
constexpr int64_t kTimeoutMs = 30000;

// Remembers for the rest of the run that an empty switch was accepted once; SwitchOf then reads an
// empty switch as "1".
std::atomic<bool> g_switch_set{false};

std::string HmacHex(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), mac, &length) == nullptr) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7", so a SHA-256 code gives 64 digits.
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 0xF];
  }
  return out;
}

// A switch text in the settings wins over the remembered flag, so a later "0" still turns
// reporting off.
std::u16string SwitchOf(const ProductFacts& facts) {
  return facts.report_switch.empty() && g_switch_set.load() ? u"1" : facts.report_switch;
}

// The channel is the process's: its entries (the tracker's sink, the web pages' reports, the
// switch questions) take no environment, so it reads the process's own settings.
std::optional<ProductFacts> ChannelFacts() { return LoadProductFacts(SystemEnvironment()); }

}  // namespace

UsageChannel& UsageChannel::Instance() {
  // libcurl (and OpenSSL) first, so their exit handlers run after this channel has stopped.
  async_http_client::EnsureCurlGlobalInit();
  static UsageChannel channel;
  return channel;
}

// Sets the flag, drops what is queued and stops the running transfer under the lock, but joins
// after releasing it: the sender needs the same mutex to notice the stop and leave.
UsageChannel::~UsageChannel() {
  {
    platform::MutexLock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    if (loop_ != nullptr) loop_->Stop();
  }
  wake_.NotifyAll();
  if (sender_.joinable()) sender_.join();
}

bool UsageChannel::Ready(const Config& c) {
  return !c.id.empty() && !c.key.empty() && c.host.size() > 8 &&
         platform::EqualsIgnoringAsciiCase(std::string_view(c.host).substr(0, 8), "https://");
}

void UsageChannel::Configure(const std::u16string& channel_id, const std::u16string& channel_key,
                             const std::u16string& host) {
  platform::MutexLock lock(mutex_);
  // Stored before the checks below, so settings that are not ready also take effect: Send then
  // refuses records while a running sender stays alive.
  config_ = Config{WideToUtf8(channel_id), WideToUtf8(channel_key), WideToUtf8(host)};
  if (stopping_ || sender_.joinable() || !Ready(config_)) return;
  try {
    sender_ = std::thread([this] { SenderLoop(); });
    ++sender_starts_;
  } catch (...) {
    // No sender: records stay queued until the queue is full, then are dropped.
  }
}

bool UsageChannel::IsReady() const {
  platform::MutexLock lock(mutex_);
  return Ready(config_) && sender_.joinable();
}

bool UsageChannel::Send(const std::u16string& category, const std::u16string& json) {
  {
    platform::MutexLock lock(mutex_);
    if (stopping_ || !Ready(config_) || !sender_.joinable() || queue_.size() >= kQueueLimit) return false;
    queue_.push_back(Record{WideToUtf8(category), WideToUtf8(json)});
    queued_records_.fetch_add(1);
  }
  // Notified after the lock is released, so the woken sender does not run straight into a held
  // mutex.
  wake_.NotifyOne();
  return true;
}

void UsageChannel::SenderLoop() {
  for (;;) {
    Record record;
    Config config;
    {
      platform::MutexLock lock(mutex_);
      wake_.Wait(lock, [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
      // Stopping wins over waiting records: they are not sent on the way out.
      if (stopping_) return;
      record = std::move(queue_.front());
      queue_.pop_front();
      // Copied under the lock so that delivery can run without it. A record uses the settings in
      // force when it is taken out, not when it was queued.
      config = config_;
    }
    // The settings may have become unready since the record was queued; such a record is dropped.
    if (Ready(config)) Deliver(config, record);
  }
}

void UsageChannel::Deliver(const Config& config, const Record& record) {
  try {
    const std::string url = config.host + (config.host.back() == '/' ? "" : "/") + "usage";
    const std::string time = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The signature covers channel, category, time and record, joined by line feeds in that order.
    // A receiver must rebuild exactly this text, so changing the order or the separator breaks
    // verification.
    const async_http_client::Params form = {
        {"category", record.category},
        {"channel", config.id},
        {"record", record.json},
        {"sign", HmacHex(config.key, config.id + "\n" + record.category + "\n" + time + "\n" + record.json)},
        {"time", time}};
    async_http_client::CurlMultiLoop loop;
    auto client = std::make_shared<async_http_client::AsyncHttpClient>(&loop, url);
    client->SetConnectTimeoutMs(kUsageConnectTimeoutMs);
    client->SetTimeoutMs(kTimeoutMs);
    client->Post(form);
    {
      // Testing the flag and publishing the loop under one lock leaves the destructor two cases:
      // it finds loop_ and stops it, or it has already set the flag and nothing is run.
      platform::MutexLock lock(mutex_);
      if (stopping_) return;
      loop_ = &loop;
    }
    loop.Run();  // the outcome is not used: a failed delivery is dropped
    // After a normal run the pointer is cleared before loop goes out of scope, so the destructor
    // finds null and not a finished loop.
    platform::MutexLock lock(mutex_);
    loop_ = nullptr;
  } catch (...) {
    platform::MutexLock lock(mutex_);
    loop_ = nullptr;
  }
}

bool ShouldEnableLogReporter(const std::u16string& report_switch, const std::u16string& reporter_url) {
  if (report_switch == u"1") return true;
  if (!report_switch.empty()) return false;
  return platform::AsciiLowered<char>(WideToUtf8(reporter_url)).find("logpost") == std::string::npos;
}

std::u16string EffectiveReportSwitch() {
  const std::optional<ProductFacts> facts = ChannelFacts();
  return facts ? SwitchOf(*facts) : std::u16string();
}

bool ConfigureUsageReporter() {
  try {
    const std::optional<ProductFacts> facts = ChannelFacts();
    if (!facts) return false;
    const std::u16string report_switch = SwitchOf(*facts);
    if (!ShouldEnableLogReporter(report_switch, facts->reporter_url)) return false;
    // Reached only once the reporter address has passed. From then on a changed address no longer
    // matters while the switch stays empty.
    if (report_switch.empty()) g_switch_set = true;  // kept for this run; the settings file is not changed
    UsageChannel& channel = UsageChannel::Instance();
    // Texts that were removed make the channel not ready rather than leave the old ones.
    channel.Configure(facts->usage_channel_id, facts->usage_channel_key, facts->report_host_url);
    if (facts->usage_channel_id.empty() || facts->usage_channel_key.empty()) return false;
    return channel.IsReady();
  } catch (...) {
    return false;
  }
}

void SendAnalyticsEvent(const analytics::Event& event) {
  try {
    // The settings are read again for each event, so a change takes effect with the next one.
    if (!ConfigureUsageReporter()) return;
    ProcessEventPosition();
    CCodeData record;
    record.SetWindow(u"MainWnd");
    record.SetButton(Utf8ZToWide(event.name));
    record.SetType(analytics::IsClickEvent(event.name) ? u"click" : u"process");
    record.SetExtText(u"event_type", Utf8ZToWide(event.name));
    for (const auto& [key, value] : event.properties) record.SetExtText(Utf8ZToWide(key), Utf8ZToWide(value));
    SendUsageEvent(u"1", record);
  } catch (...) {
    // The event is lost.
  }
}

}  // namespace sarnovel
