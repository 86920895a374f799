// The program's two drag-and-drop callbacks: each phase colours a status window of the kit and
// names the phase in its text; the source callback leaves a placeholder where each dragged file
// was meant to go, the target callback copies each dropped file into its destination folder.
// A path helper's failure is shown on the status window (its text) instead of leaving the
// callback. UI thread only; the one-second waits block it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ui/flow/drag_drop.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::ui {

// Blocks for the given milliseconds; tests pass their own.
using DropWait = std::function<void(int ms)>;

class DropSourceCallback : public gx::IDropSourceCallback {
 public:
  // The ten bytes written into each placeholder.
  static constexpr char kPlaceholder[] = "(dragged)\n";

  DropSourceCallback(SOUI::SWindow* status, std::vector<std::u16string> paths, DropWait wait = {});
  // Accepted: after a second, each path's folder is made and a placeholder written into the
  // path when nothing is there yet; an existing file is never touched.
  void OnDrop(bool accepted) override;
  void OnCancel() override;

 private:
  void Show(const char16_t* colour, std::u16string_view text);
  SOUI::SWindow* status_;
  std::vector<std::u16string> paths_;
  DropWait wait_;
};

class DropTargetCallback : public gx::IDropTargetCallback {
 public:
  DropTargetCallback(SOUI::SWindow* status, std::u16string destination);
  void OnDragEnter(gx::POINTL pt) override;
  void OnDragOver(gx::POINTL pt) override;
  void OnDragLeave() override;
  // Makes the destination and copies each dropped file into it under its own name; a name that
  // is already there is skipped like a failed copy.
  void OnDrop(gx::POINTL pt, const std::vector<std::u16string>& paths) override;

 private:
  void Show(const char16_t* colour, std::u16string_view text);
  SOUI::SWindow* status_;
  std::u16string destination_;
};

}  // namespace sarnovel::ui
