// One load of a remote-image control, run on the control's own worker: a "file:///" path or an
// http(s) address, tried up to a number of attempts, decoded into the shared holder. A success
// posts UM_IMAGE_LOADED to the host window with the control's kit handle, unless cancelled.
//
// Cancel may come from any thread: it ends a running transfer within about 100 ms and no
// message is posted afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/foundation/desktop/task_state.h"
#include "app/ui/images/async_bitmap.h"
#include "kit/window/swnd_types.h"
#include "platform/os/mutex.h"

namespace sarnovel {
class CCurlHttpQuery;
}

namespace SOUI {

inline constexpr UINT UM_IMAGE_LOADED = 0x0400 + 10001;

class CLoadFile : public sarnovel::ITask {
 public:
  CLoadFile() = default;

  bool Run() override;
  bool Cancel() override;
  virtual bool LoadOnce();
  bool DownloadByCurl();

  void SetHost(HWND host) { host_ = host; }
  void SetUrl(std::u16string url) { url_ = std::move(url); }
  void SetHolder(std::shared_ptr<CASyncBitmap> holder) { holder_ = std::move(holder); }
  void SetOwner(SWND owner) { owner_ = owner; }
  void SetTimeouts(int32_t connect_ms, int32_t send_ms, int32_t receive_ms) {
    connect_ms_ = connect_ms;
    send_ms_ = send_ms;
    receive_ms_ = receive_ms;
  }
  void SetAttempts(int32_t attempts) { attempts_ = attempts; }
  bool IsCancelled() const { return cancelled_.load(); }

 private:
  HWND host_ = nullptr;
  std::u16string url_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<CASyncBitmap> holder_;
  SWND owner_ = 0;
  int32_t connect_ms_ = 3000;
  int32_t send_ms_ = 3000;  // kept for the attribute; libcurl has no separate send limit
  int32_t receive_ms_ = 3000;
  int32_t attempts_ = 3;

  sarnovel::platform::Mutex query_mu_;
  sarnovel::CCurlHttpQuery* query_ GUARDED_BY(query_mu_) = nullptr;  // the running transfer
};

}  // namespace SOUI
