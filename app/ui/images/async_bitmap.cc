/*
 * Keeps one decoded picture behind a mutex, between the thread that sets the target and the one
 * that decodes. A load copies the target under the lock, decodes with the lock free, then takes it
 * again to store the result, so painting does not wait for a decode.
 */
#include "app/ui/images/async_bitmap.h"

#include "app/foundation/base/file_read_write_bytes.h"
#include "app/foundation/kit_helpers/image_helpers.h"

namespace SOUI {

bool CASyncBitmap::SetValid(bool valid) {
  sarnovel::platform::MutexLock lock(mu_);
  const bool old = valid_.exchange(valid);
  if (!valid) bitmap_ = {};
  return old;
}

CAutoRefPtr<IBitmap> CASyncBitmap::GetBitmap() const {
  sarnovel::platform::MutexLock lock(mu_);
  return valid_ ? bitmap_ : CAutoRefPtr<IBitmap>();
}

void CASyncBitmap::SetTarget(bool plain_shape, const RECT& target) {
  sarnovel::platform::MutexLock lock(mu_);
  plain_shape_ = plain_shape;
  target_ = target;
}

void CASyncBitmap::MarkLoaded() {
  sarnovel::platform::MutexLock lock(mu_);
  AddFlags(kLoadedFlag);
}

bool CASyncBitmap::HasLoaded() const {
  sarnovel::platform::MutexLock lock(mu_);
  return HasFlags(kLoadedFlag);
}

bool CASyncBitmap::LoadFromFile(const std::u16string& path) {
  sarnovel::CFileReadWriteBytes file;
  // This early look at valid_ only spares the file read; Decode tests it again under the lock.
  const char* bytes = valid_ ? file.Read(path) : nullptr;
  // An unreadable file still drops the held bitmap, as undecodable bytes do.
  return Decode(bytes, bytes ? static_cast<size_t>(file.GetSize()) : 0);
}

bool CASyncBitmap::LoadFromMemory(const void* bytes, size_t count) { return Decode(bytes, count); }

bool CASyncBitmap::Decode(const void* bytes, size_t count) {
  RECT target{};
  bool plain = true;
  {
    // The old bitmap goes before the input is checked, so a failed load leaves the holder empty.
    // Copying the target lets SetTarget run during the decode and affect only later ones.
    sarnovel::platform::MutexLock lock(mu_);
    if (!valid_) return static_cast<bool>(bitmap_);
    bitmap_ = {};
    target = target_;
    plain = plain_shape_;
  }
  if (!bytes || count == 0) return false;
  // The round cut decodes straight into its drawing surface: no full-size image in between.
  const std::unique_ptr<sarnovel::GpBitmap> image =
      plain ? sarnovel::BitmapFromMemory(bytes, count)
            : sarnovel::RoundBitmapFromMemory(bytes, count, {target.right - target.left, target.bottom - target.top});
  if (!image) return false;
  CAutoRefPtr<IBitmap> decoded = sarnovel::GdiplusToKitBitmap(image.get());
  if (!decoded) return false;
  sarnovel::platform::MutexLock lock(mu_);
  // Dropped while decoding (an empty address was set meanwhile): keep nothing.
  if (!valid_) return false;
  bitmap_ = decoded;
  return true;
}

}  // namespace SOUI
