/*
 * Stateless chores on kit widgets passed in by the caller. One walks a widget tree and gives the
 * handles to a host, one compares an item's span with the scrolled window and moves the scroll
 * position, one deletes a combo entry.
 */
#include "app/foundation/kit_helpers/control_helpers.h"

#include <cstdint>

namespace sarnovel {

bool RegisterDropTargetTree(SOUI::SWindow* window, SOUI::IDropTarget* target) {
  if (!window) return false;
  SOUI::ISwndContainer* container = window->GetContainer();
  if (!container) return false;
  for (SOUI::SWindow* child : window->GetChildren()) {
    if (child->GetChildrenCount() > 0) {
      // The subtree's own answer is dropped, so a refusal below does not stop the walk.
      RegisterDropTargetTree(child, target);
    } else {
      container->RegisterDragDrop(child->GetSwnd(), target);
    }
  }
  return container->RegisterDragDrop(window->GetSwnd(), target);
}

bool EnsureListItemVisible(SOUI::SListView* view, int index, bool vertical, bool align_start) {
  if (!view || index < 0) return false;
  const SOUI::IListViewItemLocator* locator = view->GetItemLocator();
  if (!locator) return false;
  platform::RECT client = view->GetClientRect();
  client.top += view->GetPadding().top;
  const int64_t extent = vertical ? client.bottom - client.top : client.right - client.left;
  const int64_t pos = locator->Item2Position(index);
  const int64_t height = locator->GetItemHeight(index);
  const int64_t scroll = view->GetScrollPos(vertical);
  if (scroll + extent >= pos + height && pos >= scroll) return true;
  // Bottom alignment with pos 1650, height 30, divider 3 and extent 285 gives 1398; top alignment
  // gives 1650.
  int64_t target = align_start ? pos : pos + height + locator->GetDividerSize() - extent;
  if (target < 0) target = 0;
  if (target > INT32_MAX) target = INT32_MAX;
  view->SetScrollPos(vertical, static_cast<int>(target), true);
  return true;
}

bool RemoveComboItemByText(SOUI::SComboBox* combo, std::u16string_view text) {
  if (!combo) return false;
  for (int i = 0; i < combo->GetCount(); ++i) {
    // Returning at once matters: a deletion shifts the indexes behind it.
    if (combo->GetLBText(i) == text) return combo->DeleteString(i);
  }
  return false;
}

}  // namespace sarnovel
