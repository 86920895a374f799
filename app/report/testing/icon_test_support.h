// Test support for the file icons: a kit application whose factory makes the bitmaps, picture
// files written through gdk-pixbuf, a provider whose extraction a test steers, and a fresh cache
// per case.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/report/icon_cache.h"
#include "app/report/icon_provider.h"
#include "kit/app/application.h"

namespace sarnovel::testing {

// The kit application for its lifetime (KitServices() gives its render factory).
class KitAppScope {
 public:
  KitAppScope() {
    SOUI::SComMgr com;
    render_ = com.CreateRender_Skia();
    app_ = std::make_unique<SOUI::SApplication>(render_.get(), nullptr, u"ReportIconTestHost");
  }

 private:
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render_;
  std::unique_ptr<SOUI::SApplication> app_;
};

// Writes a width × height picture of one RGBA colour as `type` ("png", "jpeg", "bmp"); throws
// std::runtime_error when it cannot.
void WritePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type = "png",
                  bool alpha = true);

inline std::shared_ptr<RawIconPixels> SolidPixels(int width, int height, uint32_t bgra) {
  auto p = std::make_shared<RawIconPixels>();
  p->width = width;
  p->height = height;
  p->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), bgra);
  return p;
}

// Answers with set pixels and runs an action inside the extraction.
class SteeredProvider : public FileIconProvider {
 public:
  SteeredProvider() { SetFileIconProviderForTesting(this); }
  ~SteeredProvider() override { SetFileIconProviderForTesting(nullptr); }

  std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view, int32_t) override {
    image_calls++;
    std::function<void()> action;
    std::shared_ptr<const RawIconPixels> answer;
    {
      std::lock_guard lock(mu_);
      action = during;
      answer = image;
    }
    if (action) action();
    return answer;
  }
  std::shared_ptr<const RawIconPixels> LoadSmallFileIcon(std::u16string_view) override {
    small_calls++;
    std::lock_guard lock(mu_);
    return small;
  }
  void Set(std::shared_ptr<const RawIconPixels> image_pixels, std::shared_ptr<const RawIconPixels> small_pixels,
           std::function<void()> action = {}) {
    std::lock_guard lock(mu_);
    image = std::move(image_pixels);
    small = std::move(small_pixels);
    during = std::move(action);
  }

  std::atomic<int> image_calls{0};
  std::atomic<int> small_calls{0};

 private:
  std::mutex mu_;
  std::shared_ptr<const RawIconPixels> image;
  std::shared_ptr<const RawIconPixels> small;
  std::function<void()> during;
};

// Each case starts with an empty cache.
struct CacheReset {
  CacheReset() { ReportIconCache::Instance().ResetForTesting(); }
  ~CacheReset() { ReportIconCache::Instance().ResetForTesting(); }
};

}  // namespace sarnovel::testing
