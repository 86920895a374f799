// snvirus fetch DIR: refreshes the product-resource list and downloads "sarnovel_virusdb" into
// DIR through the resource service, with the address, key and CA bundle of config.ini.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/online/resource_service.h"
#include "platform/text/utf.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/progress_line.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

// Turns the service's callbacks into a blocking call: each final callback stores its result
// through Done, and Wait sleeps until one is there. One object serves the refresh and then the
// download, one request at a time.
class Waiter : public IResourceListObserver, public IResourceDownloadObserver {
 public:
  void OnListRefreshed(bool ok, int32_t count, const std::u16string& message) override {
    std::printf("refresh: %s count=%d %s\n", ok ? "ok" : "failed", count, tools::Printable(message).c_str());
    Done(ok);
  }
  void OnProgress(int64_t current, int64_t total) override {
    // Redraws after at least 1,048,576 further bytes, so small steps do not flood the line; the
    // last step, where current equals total, is shown whatever its size.
    if (current - last_ >= (1 << 20) || current == total) {
      progress_.Show(std::to_string(current) + " / " + std::to_string(total) + " bytes");
      last_ = current;
    }
  }
  void OnCompleted(bool ok, const std::u16string& path, const std::u16string& message) override {
    progress_.Clear();
    std::printf("download: %s path=%s %s\n", ok ? "ok" : "failed", tools::Printable(path).c_str(),
                tools::Printable(message).c_str());
    Done(ok);
  }
  // Waits for the result, passing a Ctrl-C on as a cancel.
  bool Wait(ResourceService& service) {
    std::unique_lock lock(mutex_);
    bool cancelled = false;
    while (!done_) {
      // The timeout lets the loop look at the interrupt flag about every 100 ms even when no
      // callback comes. After a cancel it keeps waiting for the final callback, and `cancelled`
      // keeps the request from being sent twice.
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      if (tools::Interrupted() && !cancelled) {
        cancelled = true;
        service.CancelCurrent();
      }
    }
    // Cleared for the next request; otherwise the wait for the download would return at once with
    // the refresh's result.
    done_ = false;
    return ok_;
  }

 private:
  void Done(bool ok) {
    std::lock_guard lock(mutex_);
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  int64_t last_ = 0;
  tools::ProgressLine progress_{stderr};
};

}  // namespace

int Fetch(const Environment& env, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: snvirus fetch DIR\n");
    return tools::kExitUsage;
  }
  if (!OnlineSettingsPresent(env, "fetch")) return tools::kExitUsage;
  const std::u16string folder = platform::Utf8ToUtf16Lossless(args[0]);
  // Declared before the service, so it is destroyed after it and outlives the object that holds
  // its address.
  Waiter waiter;
  std::unique_ptr<ResourceService> service = ResourceService::Create(env);
  std::u16string error;
  if (!service->RefreshAsync(&waiter, error)) {
    std::printf("refresh: failed %s\n", tools::Printable(error).c_str());
    return tools::kExitPartial;
  }
  if (!waiter.Wait(*service)) return tools::Interrupted() ? tools::kExitInterrupted : tools::kExitPartial;
  if (!service->DownloadAsync(kVirusDbMark, folder, &waiter, error)) {
    std::printf("download: failed %s\n", tools::Printable(error).c_str());
    return tools::kExitPartial;
  }
  // Success is tested before the interrupt flag: a download that completed despite a late Ctrl-C
  // still counts as done.
  if (waiter.Wait(*service)) return tools::kExitDone;
  return tools::Interrupted() ? tools::kExitInterrupted : tools::kExitPartial;
}

}  // namespace sarnovel::snvirus
