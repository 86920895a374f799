/*
 * Ties icon requests to a shared token: SetPoster makes token and loader together, Request gives
 * the loader a callback that holds the token weakly, and once the token is dropped a late result
 * does nothing.
 */
#include "app/report/row_icon_requests.h"

#include "kit/window/swindow.h"

namespace sarnovel::report {

RowIconRequests::~RowIconRequests() {
  // The token goes first, so a callback run while the loader is being torn down already finds it
  // expired.
  token_.reset();
  loader_.reset();
}

void RowIconRequests::SetPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> provider,
                                std::shared_ptr<ReportIconCache> cache) {
  if (!poster || !provider || !cache) {
    token_.reset();
    loader_.reset();
    cache_.reset();
    return;
  }
  if (loader_) return;
  token_ = std::make_shared<uint32_t>(0);
  try {
    // The loader gets a copy of `cache` because the next line still stores it; `cache_` is set
    // only once construction has succeeded.
    loader_ = std::make_unique<ReportFileIconLoader>(std::move(poster), std::move(provider), cache);
    cache_ = std::move(cache);
  } catch (...) {
    // Without a loader the rows show their category skins.
    token_.reset();
    loader_.reset();
    cache_.reset();
  }
}

void RowIconRequests::Request(IconRequestToken token, std::u16string_view icon_path, std::function<void()> changed) {
  if (!loader_) return;
  if (icon_path.empty()) {
    loader_->Forget(token);
    return;
  }
  std::weak_ptr<uint32_t> alive = token_;
  loader_->Request(icon_path, token, [alive, changed = std::move(changed)] {
    if (alive.lock()) changed();
  });
}

void RowIconRequests::Request(SOUI::SWindow* row, std::u16string_view icon_path, std::function<void()> changed) {
  if (row) Request(IconRequestToken{row->GetSwnd(), 0}, icon_path, std::move(changed));
}

}  // namespace sarnovel::report
