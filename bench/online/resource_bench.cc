// bench_online_resource BASE_URL KEY CA_FILE OUT_DIR
// Refreshes the product-resource list and downloads "sarnovel_virusdb" into OUT_DIR through
// ResourceService (verified by size and MD5); prints "bytes seconds MB/s peak_rss_kib" for the
// download on one line.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/foundation/base/text_convert.h"
#include "app/online/curl_client.h"
#include "app/online/resource_service.h"
#include "platform/text/utf.h"

namespace {

// Turns the resource service's asynchronous callbacks into blocking steps for a command-line
// download timing. Both kinds of completion end in Done, which stores the outcome under the mutex
// and wakes Wait. The main function uses one Waiter twice, first for the list refresh and then for
// the download, so each Wait must finish before the next operation starts.
struct Waiter : sarnovel::IResourceListObserver, sarnovel::IResourceDownloadObserver {
  void OnListRefreshed(bool ok, int32_t, const std::u16string& m) override { Done(ok, m); }
  void OnProgress(int64_t, int64_t) override {}
  void OnCompleted(bool ok, const std::u16string&, const std::u16string& m) override { Done(ok, m); }
  void Done(bool ok, const std::u16string& m) {
    std::lock_guard lock(mutex);
    result = ok;
    message = m;
    done = true;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex);
    // The predicate covers a completion that arrives before the wait begins, as well as spurious
    // wakeups.
    cv.wait(lock, [&] { return done; });
    // Rearms the waiter; otherwise the download's Wait would return at once with the refresh's
    // result.
    done = false;
    if (!result) std::fprintf(stderr, "%s\n", sarnovel::WideToUtf8(message).c_str());
    return result;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false, result = false;
  std::u16string message;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE_URL KEY CA_FILE OUT_DIR\n", argv[0]);
    return 2;
  }
  async_http_client::SetProcessCaFile(std::string(argv[3]));
  sarnovel::ProductFacts facts;
  facts.version = u"2.0.5";
  facts.machine_code = u"BENCHMACHINE";
  facts.resource_base_url = sarnovel::platform::Utf8ToUtf16Lossless(argv[1]);
  facts.resource_service_key = sarnovel::platform::Utf8ToUtf16Lossless(argv[2]);
  auto service = sarnovel::ResourceService::Create([facts] { return std::optional<sarnovel::ProductFacts>(facts); });
  Waiter waiter;
  std::u16string error;
  // Wait has no timeout, so it is entered only when the request was accepted.
  if (!service->RefreshAsync(&waiter, error) || !waiter.Wait()) return 1;
  sarnovel::ResourceEntry entry;
  // Looked up after the refresh, which brings in the list; the entry's size is the byte count
  // printed below.
  service->FindResource(sarnovel::kVirusDbMark, entry);
  // The clock starts here so that fetching the list is left out of the download time.
  const auto start = std::chrono::steady_clock::now();
  if (!service->DownloadAsync(sarnovel::kVirusDbMark, sarnovel::platform::Utf8ToUtf16Lossless(argv[4]), &waiter,
                              error) ||
      !waiter.Wait()) {
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  // The peak covers the whole process so far, the list refresh included; Linux reports it in KiB.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld %.3f %.1f %ld\n", static_cast<long long>(entry.file_size), seconds,
              static_cast<double>(entry.file_size) / seconds / 1e6, usage.ru_maxrss);
  return 0;
}
