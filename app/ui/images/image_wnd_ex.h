// The program's image control ("imgex"): the kit's "img" with a picture loaded off the UI
// thread from an http(s) address or a "file:///" path ("url"), optionally cut to a circle of
// the placeholder's size ("shape" "circle") and clipped round ("wndShapeChange").
//
// Loads run one at a time on the control's own worker; each address change starts a new one.
// A finished load posts UM_IMAGE_LOADED (lParam: the control's kit handle) to the host window;
// hosts hand it on with ForwardImageLoaded, which reaches nothing once the control is gone.
// Destroying the control cancels the running load and waits for its worker, which ends within
// about 100 ms. Failures leave the placeholder (skin or kit image) alone. UI thread only.
#pragma once

#include <memory>

#include "app/ui/images/async_bitmap.h"
#include "app/ui/images/load_file_task.h"
#include "kit/control/image_wnd.h"

namespace sarnovel {
class TaskPool;
}

namespace SOUI {

class SImageWndEx : public SImageWnd {
  SOUI_CLASS_NAME_EX(SImageWndEx, SImageWnd, u"imgex", Window)
 public:
  SImageWndEx();
  ~SImageWndEx() override;

  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void SetUrl(const SStringW& url);
  SStringW GetUrl() const { return url_; }

  const std::shared_ptr<CASyncBitmap>& GetHolder() const { return holder_; }
  bool IsPlainShape() const { return plain_shape_; }
  int GetFilterLevel() const { return filter_; }
  // How many loads this control has started; whether one has not finished yet.
  int GetLoadCount() const { return load_count_; }
  bool IsLoading() const;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnScaleChanged(int scale) override;

 private:
  SIZE TargetSize() const;
  void PaintSkinKeepingRatio(IRenderTarget* rt, ISkinObj* skin);

  bool keep_skin_ratio_ = false;
  bool shape_clip_ = false;
  std::shared_ptr<CASyncBitmap> holder_;
  std::unique_ptr<sarnovel::TaskPool> pool_;
  SStringW url_;
  bool plain_shape_ = true;
  bool change_load_ = false;
  int32_t connect_ms_ = 30000;
  int32_t send_ms_ = 30000;
  int32_t receive_ms_ = 30000;
  int32_t attempts_ = 3;
  int tile_ = 0;
  int filter_ = 0;
  int load_count_ = 0;
};

// For hosts: gives UM_IMAGE_LOADED to the control its lParam names when that control still
// lives. True when the message was UM_IMAGE_LOADED.
bool ForwardImageLoaded(UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace SOUI
