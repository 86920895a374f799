// The page bridge of the older web dialog: it gives the dialog its title, address and window
// options, keeps the dialog's result, and binds the two page functions its pages may call,
// "wc_close" and "wc_OpenUrl". A call is answered only for the page its own dialog loaded (the
// dialog's window registers its bridge), and acts on that dialog's bridge. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "kit/web/wke.h"
#include "platform/win/win_types.h"

namespace SOUI {

class CJSBase {
 public:
  static constexpr int32_t kNoResult = -1;
  static constexpr int32_t kClosedByPage = 2049;

  CJSBase() = default;
  virtual ~CJSBase();
  CJSBase(const CJSBase&) = delete;
  CJSBase& operator=(const CJSBase&) = delete;

  virtual std::u16string GetTitle() = 0;
  virtual std::u16string GetAddress() = 0;
  // Binds "wc_close" and "wc_OpenUrl" (one argument each, this bridge as their parameter).
  virtual bool BindFunctions();
  virtual void OnDialogInit() {}

  // The options and the result as after construction; the text stays.
  void Reset();

  bool GetShowCaption() const { return show_caption_ != 0; }
  void SetShowCaption(bool show) { show_caption_ = show ? 1 : 0; }
  int32_t GetCorner() const { return corner_; }
  void SetCorner(int32_t radius) { corner_ = radius; }
  bool GetFlag() const { return flag_ != 0; }
  void SetFlag(bool on) { flag_ = on ? 1 : 0; }
  bool GetShowInTaskbar() const { return show_in_taskbar_ != 0; }
  void SetShowInTaskbar(bool show) { show_in_taskbar_ = show ? 1 : 0; }
  bool GetTopmost() const { return topmost_ != 0; }
  void SetTopmost(bool on) { topmost_ = on ? 1 : 0; }
  uint64_t GetUserData() const { return user_data_; }
  void SetUserData(uint64_t value) { user_data_ = value; }
  int32_t GetResult() const { return result_; }
  void SetClosedByPage() { result_ = kClosedByPage; }

  // The page functions. The second close is bound to no name: it closes without a result.
  static jsValue PageClose(jsExecState es, void* param);
  static jsValue PageOpenUrl(jsExecState es, void* param);
  static jsValue PageCloseKeepingResult(jsExecState es, void* param);

  // The bridge of the dialog whose window is `host` (set while that dialog's window exists).
  static void RegisterDialogBridge(sarnovel::platform::HWND host, CJSBase* bridge);
  static void UnregisterDialogBridge(sarnovel::platform::HWND host);

 protected:
  std::u16string text_;

 private:
  uint8_t show_caption_ = 1;
  int32_t corner_ = 0;
  int32_t result_ = kNoResult;
  uint8_t flag_ = 1;
  uint8_t show_in_taskbar_ = 1;
  uint8_t topmost_ = 1;
  uint64_t user_data_ = 0;
};

}  // namespace SOUI
