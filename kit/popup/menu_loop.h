// The modal loop of a popup menu, shared by every menu that runs the kit's menu behaviour; each
// menu keeps its own run state behind IMenuLoopClient.
//
// One message at a time is looked at without removing it and offered to
// CallMsgFilterW(MSGF_MENU) first (a consumed message is removed, except the wheel). Then:
// WM_QUIT ends the loop and is posted again; a key with VK_MENU ends the menu with 0 and stays
// queued; a left or right press outside the client area of its window ends with 0 and is
// removed; presses and double-clicks on a window that is no level end with 0 and stay queued
// (the click reaches that window afterwards), on a level they close its open sub-menu and go
// on; the wheel is sent to its window; everything else is removed, dispatched and, for keys,
// also sent to the innermost level. Leaving one menu window for another sends it
// WM_MOUSELEAVE. The loop also ends when the foreground window is no longer `foreground`.
#pragma once

#include "kit/core/kit_types.h"

namespace SOUI {

class IMenuLoopClient {
 public:
  virtual ~IMenuLoopClient() = default;
  virtual bool ExitRequested() const = 0;
  virtual void EndWith(int code) = 0;
  virtual bool IsLevel(HWND hwnd) const = 0;
  // A press on a level: close the sub-menu open on it.
  virtual void CloseSubMenuOf(HWND level) = 0;
  virtual HWND InnermostLevel() const = 0;  // null when no level shows
};

void RunMenuLoop(IMenuLoopClient& client, HWND foreground);

}  // namespace SOUI
