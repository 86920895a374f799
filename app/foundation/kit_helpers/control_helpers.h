// Small chores on the kit's widgets and controls. UI thread only.
#pragma once

#include <string_view>

#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/window/swindow.h"

namespace sarnovel {

// Registers `target` with the widget's host for every widget of the tree (children first, each
// subtree ending with its own root) and returns the registration result of `window` itself;
// false for a null widget or one without a host. (Nothing is dropped here yet: the drop
// protocol is not built, the table only records who would receive.)
bool RegisterDropTargetTree(SOUI::SWindow* window, SOUI::IDropTarget* target);

// Scrolls the view so the item shows: already visible (within the client rectangle less the
// view's top padding at its scale) leaves it; `align_start` scrolls the item to the top,
// otherwise the least that brings its bottom (and the divider below it) into view, never
// below 0. True once done; false for a null view, a view without a locator or a negative index.
// The kit's views scroll vertically only: `vertical` false measures across and moves nothing.
bool EnsureListItemVisible(SOUI::SListView* view, int index, bool vertical, bool align_start);

// Deletes the first item whose text equals `text` exactly (case-sensitive); false when there is
// none (or no box).
bool RemoveComboItemByText(SOUI::SComboBox* combo, std::u16string_view text);

}  // namespace sarnovel
