/*
 * Walks a widget tree depth first and registers one drop target for each widget with its host.
 */
#include "app/foundation/control_helpers.h"

namespace sarnovel {

bool RegisterDropTargetTree(SOUI::SWindow* window, SOUI::IDropTarget* target) {
  if (!window) return false;
  SOUI::ISwndContainer* container = window->GetContainer();
  if (!container) return false;
  for (SOUI::SWindow* child : window->GetChildren()) {
    if (child->GetChildrenCount() > 0) {
      // The recursive call registers the child itself last; its result is not used.
      RegisterDropTargetTree(child, target);
    } else {
      container->RegisterDragDrop(child->GetSwnd(), target);
    }
  }
  return container->RegisterDragDrop(window->GetSwnd(), target);
}

}  // namespace sarnovel
