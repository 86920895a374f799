// Test support for the file icons: a kit application whose factory makes the bitmaps, picture
// files written through gdk-pixbuf and a provider whose extraction a test steers.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/report/icon_cache.h"
#include "app/report/icon_provider.h"
#include "app/report/icon_worker_pool.h"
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

// Answers with set pixels and runs an action inside the extraction. Handed to the loads that
// use it; a loader's is shared (std::make_shared), since a load may outlive the loader.
class SteeredProvider : public FileIconProvider {
 public:
  std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view path, int32_t) override {
    image_calls++;
    std::function<void()> action;
    std::shared_ptr<const RawIconPixels> answer;
    {
      std::lock_guard lock(mu_);
      paths_.emplace_back(path);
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

  // The paths extracted so far, in order.
  std::vector<std::u16string> Paths() {
    std::lock_guard lock(mu_);
    return paths_;
  }

  std::atomic<int> image_calls{0};
  std::atomic<int> small_calls{0};

 private:
  std::mutex mu_;
  std::shared_ptr<const RawIconPixels> image;
  std::shared_ptr<const RawIconPixels> small;
  std::function<void()> during;
  std::vector<std::u16string> paths_;
};

// A pool whose tasks wait until the test runs them, on the test's thread, as a worker would.
class HeldPool final : public IconTaskPool {
 public:
  HeldPool() = default;
  virtual ~HeldPool() = default;
  bool Post(Task task) override {
    std::lock_guard lock(mu_);
    if (refusing_) return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  // Runs the oldest task; false when none waits.
  bool RunOne() {
    Task task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task(true);
    return true;
  }
  size_t Waiting() {
    std::lock_guard lock(mu_);
    return tasks_.size();
  }
  void SetRefusing(bool refusing) {
    std::lock_guard lock(mu_);
    refusing_ = refusing;
  }
  // Takes the oldest task out, to be run by the test where it likes.
  Task Take() {
    std::lock_guard lock(mu_);
    if (tasks_.empty()) return {};
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

 private:
  std::mutex mu_;
  std::deque<Task> tasks_;
  bool refusing_ = false;
};

}  // namespace sarnovel::testing
