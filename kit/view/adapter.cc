/*
 * Holds the adapters' non-template code: the default row sizes, which ask the row panel, and the
 * tree adapter's observer list. An observer is listed once however often it registers, and each
 * notify call walks a copy of the list, so that observers may register or unregister from their
 * callbacks.
 */
#include "kit/view/adapter.h"

#include "kit/window/swindow.h"

namespace SOUI {

namespace {
template <class O>
void Remove(std::vector<O*>& list, O* o) {
  list.erase(std::remove(list.begin(), list.end(), o), list.end());
}
}  // namespace

// Without a panel the size is zero in both directions.
SIZE ILvAdapter::getViewDesiredSize(int, SWindow* item, int width_hint, int height_hint) {
  return item ? item->GetDesiredSize(width_hint, height_hint) : SIZE{};
}

SIZE ITvAdapter::getViewDesiredSize(HSTREEITEM, SWindow* item, int width_hint, int height_hint) {
  return item ? item->GetDesiredSize(width_hint, height_hint) : SIZE{};
}

void STvAdapterBaseImpl::registerDataSetObserver(ITvDataSetObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void STvAdapterBaseImpl::unregisterDataSetObserver(ITvDataSetObserver* observer) { Remove(observers_, observer); }

// An observer unregistered by an earlier callback still gets this call from the copy, so it must
// live until the loop ends.
void STvAdapterBaseImpl::notifyBranchChanged(HSTREEITEM h) {
  for (ITvDataSetObserver* o : std::vector(observers_)) o->onBranchChanged(h);
}

void STvAdapterBaseImpl::notifyBranchInvalidated(HSTREEITEM h, bool invalid_children) {
  for (ITvDataSetObserver* o : std::vector(observers_)) o->onBranchInvalidated(h, invalid_children);
}

void STvAdapterBaseImpl::notifyBranchExpandChanged(HSTREEITEM h, bool old_expanded, bool new_expanded) {
  for (ITvDataSetObserver* o : std::vector(observers_)) o->onBranchExpandedChanged(h, old_expanded, new_expanded);
}

}  // namespace SOUI
