// Small chores on the kit's widgets and controls. UI thread only.
#pragma once

#include "kit/window/swindow.h"

namespace sarnovel {

// Registers `target` with the widget's host for every widget of the tree (children first, each
// subtree ending with its own root) and returns the registration result of `window` itself;
// false for a null widget or one without a host. (Nothing is dropped here yet: the drop
// protocol is not built, the table only records who would receive.)
bool RegisterDropTargetTree(SOUI::SWindow* window, SOUI::IDropTarget* target);

}  // namespace sarnovel
