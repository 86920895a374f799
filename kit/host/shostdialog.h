// Modal dialogs: a host window run in a nested message loop until EndDialog.
//
// DoModal disables the owner, creates the window (if not yet), sends WM_INITDIALOG, shows it
// and runs its own loop; it returns the code given to EndDialog. A click (EVT_CMD) of a child
// with id 1, 2 or 8 (IDOK, IDCANCEL, IDCLOSE) ends the dialog with that id unless the host
// hook consumed the event. Keys: accelerators first, then the focused widget, then Enter
// clicks child 1 and Esc child 2. WM_CLOSE ends with IDCANCEL; a dialog window destroyed
// without a result ends with IDCLOSE. Nested dialogs end innermost first.
#pragma once

#include <memory>

#include "kit/host/shostwnd.h"

namespace SOUI {

class SHostDialog : public SHostWnd {
 public:
  explicit SHostDialog(std::u16string_view layout = {});
  ~SHostDialog() override;

  virtual int DoModal(HWND owner = nullptr);
  virtual void EndDialog(int code);
  bool IsModal() const { return loop_ != nullptr; }
  sarnovel::platform::MessageLoop* GetMsgLoop() override;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool OnFireEvent(EventArgs* e) override;
  bool OnUnhandledKey(UINT vk) override;

 private:
  std::unique_ptr<sarnovel::platform::MessageLoop> loop_;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace SOUI
