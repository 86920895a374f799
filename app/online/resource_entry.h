// The resource record and the observer interfaces between the product-resource service and
// the virus-database downloader, and the downloader's address scheme rule.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel {

struct ResourceEntry {
  std::u16string mark;  // the lookup key
  std::u16string url;
  std::u16string url_allspeed;
  int64_t file_size = 0;
  std::u16string file_md5;
  std::u16string file_name;
  std::u16string tag;
  std::u16string update_content;
  std::u16string config;
  std::u16string create_time;
};

inline constexpr char16_t kVirusDbMark[] = u"sarnovel_virusdb";

// Called once per refresh task, on the resource service's worker thread.
class IResourceListObserver {
 public:
  virtual ~IResourceListObserver() = default;
  virtual void OnListRefreshed(bool ok, int32_t count, const std::u16string& message) = 0;
};

// Called on the resource service's worker thread; OnCompleted once per download task.
class IResourceDownloadObserver {
 public:
  virtual ~IResourceDownloadObserver() = default;
  // `total` is 0 while the size is not known.
  virtual void OnProgress(int64_t current, int64_t total) = 0;
  virtual void OnCompleted(bool ok, const std::u16string& local_path, const std::u16string& message) = 0;
};

// For the "sarnovel_virusdb" entry an address beginning "http://" (any letter case) becomes
// "https://" and the rest; anything else is returned unchanged. `changed` tells which.
std::u16string UpgradeVirusDbUrlScheme(const ResourceEntry& entry, const std::u16string& url, bool* changed = nullptr);

}  // namespace sarnovel
