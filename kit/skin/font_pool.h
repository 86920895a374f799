// Fonts by descriptor, cached. Keys a descriptor leaves out come from the current UI
// definition's font; a font with a "name" takes the face the installed translation's "fonts"
// entry gives that name. The cache is dropped when a translation is installed (UpdateFonts),
// so the next lookup rebuilds. UI thread only.
#pragma once

#include <map>

#include "kit/render/render_types.h"

namespace SOUI {

class SFontPool {
 public:
  static SFontPool& Get();

  // Null for a descriptor that does not parse or without an application. `scale` is a percent.
  CAutoRefPtr<IFont> GetFont(std::u16string_view descriptor, int scale = 100);
  void UpdateFonts() { cache_.clear(); }
  size_t CachedCount() const { return cache_.size(); }

 private:
  std::map<std::pair<SStringW, int>, CAutoRefPtr<IFont>> cache_;
};

}  // namespace SOUI
