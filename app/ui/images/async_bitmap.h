// The decoded picture a remote-image control shares with its load tasks: the control sets what
// to load for and paints, a worker decodes into it. Every field is guarded by one mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "app/foundation/desktop/task_state.h"
#include "kit/render/render_types.h"
#include "platform/os/mutex.h"

namespace SOUI {

class CASyncBitmap : public sarnovel::CStateUtil {
 public:
  static constexpr uint32_t kLoadedFlag = 1;

  // Exchanges the valid flag (returns the old one); not valid drops the held bitmap and keeps
  // later decodes from storing one.
  bool SetValid(bool valid);
  bool IsValid() const { return valid_.load(); }
  // A new reference; none while not valid.
  CAutoRefPtr<IBitmap> GetBitmap() const;
  // `plain_shape` false cuts the next decodes to a circle of the target's size (a side below
  // 1 keeps the image's).
  void SetTarget(bool plain_shape, const RECT& target);
  // Decode into the holder (worker thread). The held bitmap goes first; false when nothing
  // could be decoded. While not valid nothing is decoded and the answer is whether a bitmap
  // is still held.
  bool LoadFromFile(const std::u16string& path);
  bool LoadFromMemory(const void* bytes, size_t count);
  // Records a successful load.
  void MarkLoaded();
  bool HasLoaded() const;
  // Runs `draw` with the held bitmap under the lock, only while valid and holding one.
  template <class Draw>
  void WithBitmap(Draw&& draw) const {
    sarnovel::platform::MutexLock lock(mu_);
    if (valid_ && bitmap_) draw(bitmap_.get());
  }

 private:
  bool Decode(const void* bytes, size_t count);

  mutable sarnovel::platform::Mutex mu_;
  std::atomic<bool> valid_{true};
  RECT target_ GUARDED_BY(mu_){};
  CAutoRefPtr<IBitmap> bitmap_ GUARDED_BY(mu_);
  bool plain_shape_ GUARDED_BY(mu_) = false;
};

}  // namespace SOUI
