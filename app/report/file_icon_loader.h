// The file icon loader of one report adapter: loads the 48-pixel icons its rows ask for on the
// icon workers, newest request first, one job per file, at most one in flight; commits each
// result to the icon cache it was given on the content UI thread and calls the rows back so
// they redraw (they read the bitmap with GetCachedFileIcon). Loaders of one cache hear each
// other's commits through its invalidation list, so two views of one file stay in step.
//
// Everything but the workers' drains runs on the content UI thread that made the loader. No
// callback runs during Request or after Shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/report/icon_worker_pool.h"
#include "app/sessions/ui_hand_off.h"

namespace sarnovel {

class FileIconProvider;
class ReportIconCache;

// The adapter's identity of a requesting row: two words compared word by word.
struct IconRequestToken {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const IconRequestToken&) const = default;
};

inline constexpr size_t kMaxPendingIconJobs = 96;
inline constexpr size_t kMaxParkedIconJobs = 96;
inline constexpr size_t kMaxIconRequesters = 256;
inline constexpr size_t kMaxIconWaiters = 128;
inline constexpr size_t kMaxIconNotes = 256;

class ReportFileIconLoader {
 public:
  // `provider` extracts the images, `cache` keeps them; a load still running after Shutdown
  // keeps both alive. Neither null.
  ReportFileIconLoader(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                       std::shared_ptr<ReportIconCache> cache);
  // Posts drains to `pool` instead of the process-wide workers; it must outlive every task.
  ReportFileIconLoader(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                       std::shared_ptr<ReportIconCache> cache, IconTaskPool& pool);
  ~ReportFileIconLoader();
  ReportFileIconLoader(const ReportFileIconLoader&) = delete;
  ReportFileIconLoader& operator=(const ReportFileIconLoader&) = delete;

  // True when a job for the path was queued or joined. The callback is called later, each time
  // the icon was loaded, found unchanged or invalidated. Never throws.
  bool Request(std::u16string_view path, IconRequestToken token, std::function<void()> callback);
  // Drops the row with this token from the rows called back by invalidations.
  void Forget(IconRequestToken token);
  void Shutdown();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarnovel
