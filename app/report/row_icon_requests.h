// The icon loader of one report adapter and the token its callbacks hold weakly: made with the
// first non-empty poster, provider and cache, dropped with an empty poster, so no result reaches
// an adapter that has gone. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/report/file_icon_loader.h"
#include "app/sessions/ui_hand_off.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::report {

class RowIconRequests {
 public:
  // `provider` extracts the images into `cache`; without both no loader is made.
  void SetPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                 std::shared_ptr<ReportIconCache> cache);
  // Asks for the icon under `token` (or forgets it when the path is empty); `changed` runs on
  // the UI thread while this object's token lives.
  void Request(IconRequestToken token, std::u16string_view icon_path, std::function<void()> changed);
  // The same for a row view, by its kit handle.
  void Request(SOUI::SWindow* row, std::u16string_view icon_path, std::function<void()> changed);
  bool HasLoader() const { return loader_ != nullptr; }
  // The cache the rows read their icons from; null while there is no loader.
  ReportIconCache* cache() const { return cache_.get(); }
  ~RowIconRequests();

 private:
  std::shared_ptr<uint32_t> token_;
  std::unique_ptr<ReportFileIconLoader> loader_;
  std::shared_ptr<ReportIconCache> cache_;
};

}  // namespace sarnovel::report
