/*
 * Holds an image's encoded bytes until the first Get, which decodes them, frees them and keeps the
 * bitmap for later calls. SetSrc and Set each replace whatever was held before.
 */
#include "kit/skin/lazy_image.h"

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"
#include "platform/os/mutex.h"

namespace SOUI {

bool SLazyImage::SetSrc(std::u16string_view res_id) {
  IKitServices* app = KitServices();
  std::u16string_view type, name;
  std::string bytes;
  const bool found = app && SplitResId(res_id, &type, &name) && app->GetRawBuffer(type, name, &bytes);
  // Locked only after the resource is read, so drawing threads do not wait for the read. A failed
  // lookup still clears the old image.
  sarnovel::platform::MutexLock lock(mu_);
  image_ = CAutoRefPtr<IBitmap>();
  src_.assign(res_id);
  bytes_ = std::move(bytes);
  pending_ = found;
  return found;
}

void SLazyImage::Set(IBitmap* image) {
  sarnovel::platform::MutexLock lock(mu_);
  image_ = CAutoRefPtr<IBitmap>(image);
  bytes_.clear();
  pending_ = false;
}

IBitmap* SLazyImage::Get() const {
  sarnovel::platform::MutexLock lock(mu_);
  if (pending_) {
    // Cleared before decoding, so a failure is neither retried nor logged again.
    pending_ = false;
    IKitServices* app = KitServices();
    IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
    if (factory) image_ = factory->LoadBitmap(bytes_);
    if (!image_) KitLog("skin image \"" + U8(src_) + "\" does not decode");
    std::string().swap(bytes_);
  }
  return image_.get();
}

}  // namespace SOUI
