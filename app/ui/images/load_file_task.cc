#include "app/ui/images/load_file_task.h"

#include "app/foundation/base/text_convert.h"
#include "app/online/curl_http_base.h"
#include "platform/win/message_queue.h"

namespace SOUI {

namespace {

constexpr std::u16string_view kFilePrefix = u"file:///";

bool StartsWithFilePrefix(std::u16string_view url) {
  if (url.size() < kFilePrefix.size()) return false;
  for (size_t i = 0; i < kFilePrefix.size(); ++i) {
    char16_t c = url[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kFilePrefix[i]) return false;
  }
  return true;
}

// Every "file:///" goes, exactly as written; the leading one in any case.
std::u16string FilePath(std::u16string url) {
  url.erase(0, kFilePrefix.size());
  for (size_t at = url.find(kFilePrefix); at != std::u16string::npos; at = url.find(kFilePrefix, at))
    url.erase(at, kFilePrefix.size());
  // The path keeps its root: "file:///tmp/a.png" names "/tmp/a.png".
  return u"/" + url;
}

}  // namespace

bool CLoadFile::Run() {
  for (int32_t i = 0; i < attempts_ && !cancelled_; ++i)
    if (LoadOnce()) return true;
  return false;
}

bool CLoadFile::Cancel() {
  cancelled_ = true;
  sarnovel::platform::MutexLock lock(query_mu_);
  if (query_) query_->cancel();
  return true;
}

bool CLoadFile::LoadOnce() {
  if (!holder_) return false;
  const bool ok = StartsWithFilePrefix(url_) ? holder_->LoadFromFile(FilePath(url_)) : DownloadByCurl();
  if (!ok) return false;
  holder_->MarkLoaded();
  // A window that is gone refuses the post; no host (the control was not in a window yet)
  // means no message at all, never one to this worker's own queue.
  if (!cancelled_ && host_) sarnovel::platform::PostMessageW(host_, UM_IMAGE_LOADED, 0, static_cast<LPARAM>(owner_));
  return true;
}

bool CLoadFile::DownloadByCurl() {
  if (url_.empty() || cancelled_) return false;
  std::string url;
  if (!sarnovel::TryWideToUtf8(url_, url)) return false;
  // Always verified against the configured or system CA bundle.
  sarnovel::CCurlHttpQuery query(url, connect_ms_, receive_ms_);
  {
    sarnovel::platform::MutexLock lock(query_mu_);
    if (cancelled_) return false;
    query_ = &query;
  }
  const bool performed = query.performGuarded();
  {
    sarnovel::platform::MutexLock lock(query_mu_);
    query_ = nullptr;
  }
  if (!performed) return false;
  return holder_->LoadFromMemory(query.getResponseData(), query.getResponseSize()) && !cancelled_;
}

}  // namespace SOUI
