// The application's own record of its windows: the main window, the host windows that are
// frozen while a modal dialog runs, and the stack of open modal dialogs.
//
// It chooses the owner of a new dialog, disables the hosts while any dialog is open and
// enables them when the last one closes, and recalls dialogs in bulk. UI thread only; no lock.
#pragma once

#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel {

// What the registry holds for a running modal dialog; the dialog base implements it.
class IDlgRecall {
 public:
  virtual ~IDlgRecall() = default;
  // Ends the dialog with code 100 and returns 100.
  virtual int Recall() = 0;
  virtual platform::HWND GetHwnd() = 0;
};

class ParentWindowRegistry {
 public:
  enum Mode : int32_t { kRecallAbove = 0, kRemoveOnly = 1 };
  static constexpr int kDone = 100;
  static constexpr int kPushed = 101;

  static ParentWindowRegistry& Instance();

  // A known host moves to the end and nothing else happens; a new one is appended and, while a
  // dialog is open, disabled.
  void AddWindow(platform::HWND window);
  // Re-enables a known host and removes its last entry.
  void RemoveWindow(platform::HWND window);
  // Appends a non-null dialog and disables every host while the stack is not empty. Returns 101.
  int PushDialog(IDlgRecall* dialog);
  // Mode 0 cuts the stack at the dialog and recalls the dialogs above it (newest first, only
  // those whose window exists); mode 1 removes the dialog alone. Enables the hosts when the
  // stack is left empty. A null or unknown dialog, or an unknown mode, changes nothing. 100.
  int PopDialog(IDlgRecall* dialog);
  int PopDialog(IDlgRecall* dialog, int32_t mode);
  // Recalls every open dialog, newest first: 101; 100 when none is open. Dialogs pop
  // themselves as they end.
  int RecallAll();
  int GetDialogCount() const { return static_cast<int>(dialogs_.size()); }
  bool IsDialogStackEmpty() const { return dialogs_.empty(); }
  // The newest visible, non-minimised dialog; else the last such host; else the main window
  // when visible and not minimised; else the desktop window.
  platform::HWND GetOwnerWindow() const;
  void EnableWindows(bool enable);

  int32_t mode = kRecallAbove;
  platform::HWND main_window = nullptr;
  const std::vector<IDlgRecall*>& dialogs() const { return dialogs_; }
  const std::vector<platform::HWND>& hosts() const { return hosts_; }

 private:
  ParentWindowRegistry() = default;

  std::vector<IDlgRecall*> dialogs_;
  std::vector<platform::HWND> hosts_;
};

}  // namespace sarnovel
