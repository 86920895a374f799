// A native window with a virtual message handler: the kit's smallest window, for hidden
// windows such as the tray's (usually created under HWND_MESSAGE).
//
// ProcessWindowMessage sees every message first; what it leaves goes to DefWindowProcW.
// OnFinalMessage runs once, after WM_NCDESTROY, when the window is gone (m_hWnd is null by
// then), so an object that owns itself may delete itself there. UI thread only: create,
// destroy and drive the window on one thread.
#pragma once

#include "kit/core/kit_types.h"
#include "platform/win/window.h"

namespace SOUI {

class CSimpleWnd {
 public:
  CSimpleWnd() = default;
  // Destroys a window still open (OnFinalMessage then runs before the object is gone, as a
  // base-class call: derived parts are already destroyed).
  virtual ~CSimpleWnd();
  CSimpleWnd(const CSimpleWnd&) = delete;
  CSimpleWnd& operator=(const CSimpleWnd&) = delete;

  // Null on failure or when this object already has a window. `param` is kept for GetCreateParam.
  HWND Create(const char16_t* title, DWORD style, DWORD ex_style, int x, int y, int cx, int cy, HWND parent,
              void* param = nullptr);
  BOOL DestroyWindow();
  BOOL IsWindow() const;
  void* GetCreateParam() const { return create_param_; }

  BOOL PostMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms) const;
  BOOL KillTimer(UINT_PTR id) const;

  HWND m_hWnd = nullptr;

 protected:
  // True when handled (`result` is the answer); false lets DefWindowProcW handle it.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  virtual void OnFinalMessage(HWND hwnd);

 private:
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void* create_param_ = nullptr;
};

}  // namespace SOUI
