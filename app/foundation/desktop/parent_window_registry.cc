/*
 * Keeps open dialogs and host windows in two vectors whose newest entries are at the back, so
 * owner lookup searches both backwards. Pushing a dialog disables the hosts, and the pop that
 * empties the stack enables them. Recalling a dialog can re-enter PopDialog, so bulk recalls walk
 * a copy and not the live stack.
 */
#include "app/foundation/desktop/parent_window_registry.h"

#include <algorithm>

#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

namespace {

bool ShownAndNotMinimised(pw::HWND window) {
  return window != nullptr && pw::IsWindowVisible(window) && !pw::IsIconic(window);
}

}  // namespace

ParentWindowRegistry& ParentWindowRegistry::Instance() {
  static ParentWindowRegistry* instance = new ParentWindowRegistry;  // kept until the process ends
  return *instance;
}

void ParentWindowRegistry::AddWindow(pw::HWND window) {
  auto it = std::find(hosts_.begin(), hosts_.end(), window);
  if (it != hosts_.end()) {
    hosts_.erase(it);
    hosts_.push_back(window);
    return;
  }
  hosts_.push_back(window);
  if (!dialogs_.empty()) pw::EnableWindow(window, pw::FALSE);
}

void ParentWindowRegistry::RemoveWindow(pw::HWND window) {
  auto it = std::find(hosts_.rbegin(), hosts_.rend(), window);
  if (it == hosts_.rend()) return;
  pw::EnableWindow(window, pw::TRUE);
  // A reverse iterator's base is one element further on, so step once before converting. With
  // hosts {A, B} and B found, it.base() is end() while next(it).base() points at B.
  hosts_.erase(std::next(it).base());
}

int ParentWindowRegistry::PushDialog(IDlgRecall* dialog) {
  if (dialog != nullptr) dialogs_.push_back(dialog);
  if (!dialogs_.empty()) EnableWindows(false);
  return kPushed;
}

int ParentWindowRegistry::PopDialog(IDlgRecall* dialog) { return PopDialog(dialog, mode); }

int ParentWindowRegistry::PopDialog(IDlgRecall* dialog, int32_t pop_mode) {
  if (dialog == nullptr || dialogs_.empty()) return kDone;
  auto it = std::find(dialogs_.begin(), dialogs_.end(), dialog);
  if (it == dialogs_.end()) return kDone;
  if (pop_mode == kRecallAbove) {
    // Copy and cut before recalling: a recalled dialog that pops itself is then no longer found
    // and changes nothing. Popping a from {a, b, c} empties the stack first, then recalls c and b.
    std::vector<IDlgRecall*> above(it + 1, dialogs_.end());
    dialogs_.erase(it, dialogs_.end());
    for (auto a = above.rbegin(); a != above.rend(); ++a) {
      if (pw::IsWindow((*a)->GetHwnd())) (*a)->Recall();
    }
  } else if (pop_mode == kRemoveOnly) {
    dialogs_.erase(it);
  } else {
    // Leaves before the check below, so an unknown mode does not touch the hosts either.
    return kDone;
  }
  if (dialogs_.empty()) EnableWindows(true);
  return kDone;
}

int ParentWindowRegistry::RecallAll() {
  if (dialogs_.empty()) return kDone;
  // Copy: each recalled dialog pops itself (and, in mode 0, the ones above it).
  std::vector<IDlgRecall*> open = dialogs_;
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->Recall();
  return kPushed;
}

pw::HWND ParentWindowRegistry::GetOwnerWindow() const {
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
    pw::HWND h = (*it)->GetHwnd();
    if (ShownAndNotMinimised(h)) return h;
  }
  for (auto it = hosts_.rbegin(); it != hosts_.rend(); ++it) {
    if (ShownAndNotMinimised(*it)) return *it;
  }
  if (ShownAndNotMinimised(main_window)) return main_window;
  return pw::GetDesktopWindow();
}

void ParentWindowRegistry::EnableWindows(bool enable) {
  for (pw::HWND h : hosts_) pw::EnableWindow(h, enable ? pw::TRUE : pw::FALSE);
}

}  // namespace sarnovel
