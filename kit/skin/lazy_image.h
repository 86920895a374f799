// The image a skin's "src" names: its bytes are read when the skin is created and decoded on
// first use, so loading a skin file costs a lookup and a copy per image rather than a decode.
#pragma once

#include <string>
#include <string_view>

#include "kit/render/render_types.h"
#include "platform/os/mutex.h"

namespace SOUI {

class SLazyImage {
 public:
  // Keeps the bytes of `res_id` ("TYPE:name"); false when there are none.
  bool SetSrc(std::u16string_view res_id);
  void Set(IBitmap* image);
  // The decoded image; null when there is none or it does not decode (logged once).
  IBitmap* Get() const;

 private:
  mutable sarnovel::platform::Mutex mu_;  // a first use may come from any thread that draws
  mutable std::string bytes_ GUARDED_BY(mu_);
  mutable bool pending_ GUARDED_BY(mu_) = false;
  mutable CAutoRefPtr<IBitmap> image_ GUARDED_BY(mu_);
  SStringW src_ GUARDED_BY(mu_);
};

}  // namespace SOUI
