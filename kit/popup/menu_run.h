// The state of the menu being tracked, shared by the menu's files (smenuex.cc builds and edits
// menus, smenuex_track.cc runs the tracking loop).
#pragma once

#include <algorithm>
#include <vector>

#include "kit/popup/menu_loop.h"
#include "kit/popup/smenuex.h"

namespace SOUI {

// The state of the menu being tracked: one per thread while any menu runs; nested tracking
// shares it.
class MenuRun : public IMenuLoopClient {
 public:
  std::vector<SMenuEx*> stack;  // shown levels, innermost last
  bool exit = false;
  int code = -1;
  HWND owner = nullptr;
  int scale = 100;
  int refs = 0;

  bool ExitRequested() const override { return exit; }
  void EndWith(int end_code) override { SMenuEx::EndMenu(end_code); }
  bool IsLevel(HWND hwnd) const override {
    return std::any_of(stack.begin(), stack.end(), [&](SMenuEx* m) { return m->GetHwnd() == hwnd; });
  }
  void CloseSubMenuOf(HWND level) override;
  HWND InnermostLevel() const override { return stack.empty() ? nullptr : stack.back()->GetHwnd(); }

  static MenuRun* Current() { return current_; }
  static MenuRun* Acquire(HWND owner, int scale) {
    if (!current_) {
      current_ = new MenuRun;
      current_->owner = owner;
      current_->scale = scale;
    }
    ++current_->refs;
    return current_;
  }
  static void Release() {
    if (current_ && --current_->refs == 0) {
      delete current_;
      current_ = nullptr;
    }
  }
  SMenuEx* LevelOf(HWND hwnd) const {
    for (SMenuEx* m : stack)
      if (m->GetHwnd() == hwnd) return m;
    return nullptr;
  }

 private:
  static thread_local MenuRun* current_;
};

}  // namespace SOUI
