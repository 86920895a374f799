// Where a host window's pixels go: the headless backend (tests, and until a display exists)
// records what it is handed; the X11 backend will put it on screen. UI thread only.
#pragma once

#include <map>
#include <vector>

#include "kit/render/render_types.h"

namespace SOUI {

class IHostBackend {
 public:
  virtual ~IHostBackend() = default;
  // The host's image (premultiplied ARGB32, the client area) changed inside `dirty`, or only
  // its window alpha changed (`dirty` empty). `alpha` is the window's alpha 0..255.
  virtual void Present(HWND hwnd, IBitmap* image, const std::vector<RECT>& dirty, BYTE alpha) = 0;
  virtual void Forget(HWND hwnd) = 0;  // the window is gone
  // Every message a host window processed (shown, moved, sized, retitled, activated ...), after
  // the host and the default handling saw it: a display backend follows the window's state.
  virtual void OnHostMessage(HWND, UINT, WPARAM, LPARAM) {}
  // Where the display shows a top-level window (screen pixels), or will once the window manager
  // has answered the rectangle the backend asked for it last: a manager answers in order, so a
  // window that asks for no more than this after it is never shown larger than it. Under a
  // manager the layer's own rectangle may be one the manager will not give the window. False
  // when the backend cannot tell; the headless one answers the layer's rectangle.
  virtual bool ShownRect(HWND hwnd, RECT* rect);
};

// Sent by a display backend, at once, to the shown windows a top-level window owns whenever that
// window's ShownRect may change: just before and just after the backend asks the server for a
// new rectangle for it, and at every configure notice of it the server sends, whether or not
// the rectangle changed. So what they ask of the server in turn lies around the owner's own
// request, in the same pass. wParam and lParam are 0. A registered message.
UINT OwnerShownMessage();

class SHeadlessBackend : public IHostBackend {
 public:
  struct Record {
    int presents = 0;
    BYTE alpha = 0xFF;
    std::vector<RECT> last_dirty;
  };
  void Present(HWND hwnd, IBitmap* image, const std::vector<RECT>& dirty, BYTE alpha) override;
  void Forget(HWND hwnd) override { records_.erase(hwnd); }
  Record Get(HWND hwnd) const;

 private:
  std::map<HWND, Record> records_;
};

// The menus running on this thread, whatever their kind: each run enters itself while it lasts,
// so that a display backend can hold activation back behind any of them.
void EnterRunningMenu(const void* run);
void LeaveRunningMenu(const void* run);
bool IsAnyMenuRunning();

// The backend hosts present to (never null: a headless one until another is set).
IHostBackend* GetHostBackend();
void SetHostBackend(IHostBackend* backend);  // null restores the headless one
SHeadlessBackend* GetHeadlessBackend();

}  // namespace SOUI
