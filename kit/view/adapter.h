// Adapters: what the list and tree views ask for the rows they show.
//
// A view registers itself as the adapter's observer and asks only about the rows on screen:
// `getCount` and `getView(position, row view, template)`, where the row view is a recycled
// item panel that keeps its children from earlier calls (an adapter builds them when it has
// none and only refills them otherwise). Adapters are reference counted and start with one
// reference; `SetAdapter` takes its own and releases the previous adapter's. UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "kit/core/kit_types.h"
#include "kit/core/obj_ref.h"

namespace SOUI {

class SWindow;

class ILvDataSetObserver {
 public:
  virtual ~ILvDataSetObserver() = default;
  virtual void onChanged() = 0;      // rows changed, possibly their number
  virtual void onInvalidated() = 0;  // drop everything built for the old rows
  virtual void OnItemChanged(int position) = 0;
};

// A row's state as a view asks its adapter for the row's view type.
inline constexpr DWORD kItemStateHover = 1, kItemStateChecked = 4;

class ILvAdapter : public IObjRef {
 public:
  virtual int getCount() = 0;
  virtual void getView(int position, SWindow* item, pugi::xml_node xml_template) = 0;
  // Rows of different types never share a panel. `state` holds the row's kItemState* bits
  // as the view builds it.
  virtual int getItemViewType(int /*position*/, DWORD /*state*/) { return 0; }
  virtual int getViewTypeCount() { return 1; }
  // The view's row template, handed over once when the view takes the adapter.
  virtual void InitByTemplate(pugi::xml_node /*xml_template*/) {}
  // The size a filled row wants; the flexible locator asks it once per shown row.
  virtual SIZE getViewDesiredSize(int position, SWindow* item, int width_hint, int height_hint);
  virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
};

// The multi-column list adapter: the list adapter's operations plus what a view with a
// header asks.
class IMcAdapter : public ILvAdapter {
 public:
  // The name of the sub-window of a row that shows the column of logical index `column`.
  virtual SStringW GetColumnName(int column) const = 0;
  // A column header was clicked: `flags` holds every column's sort flag by logical index
  // (`count` of them) and may be changed; true applies them to the header.
  virtual bool OnSort(int /*column*/, UINT* /*flags*/, int /*count*/) { return false; }
};

// Keeps the observers of a list adapter of interface I.
template <class I>
class TLvAdapterImpl : public I {
 public:
  void registerDataSetObserver(ILvDataSetObserver* observer) override {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
      observers_.push_back(observer);
  }
  void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
  }
  void notifyDataSetChanged() {
    for (ILvDataSetObserver* o : std::vector(observers_)) o->onChanged();
  }
  void notifyDataSetInvalidated() {
    for (ILvDataSetObserver* o : std::vector(observers_)) o->onInvalidated();
  }
  void notifyItemDataChanged(int position) {
    for (ILvDataSetObserver* o : std::vector(observers_)) o->OnItemChanged(position);
  }

 private:
  // Copied before calling: an observer may unregister itself from its callback.
  std::vector<ILvDataSetObserver*> observers_;
};
using SAdapterBaseImpl = TLvAdapterImpl<ILvAdapter>;

// The list adapter base: derive and implement getCount and getView.
class SAdapterBase : public TObjRefImpl<SAdapterBaseImpl> {};
// The multi-column one: also GetColumnName (and OnSort to sort).
class SMcAdapterBase : public TObjRefImpl<TLvAdapterImpl<IMcAdapter>> {};

// --- trees

using HSTREEITEM = uintptr_t;
inline constexpr HSTREEITEM ITEM_ROOT = 0xFFFF0000;
inline constexpr HSTREEITEM ITEM_NULL = 0;
inline constexpr HSTREEITEM ITEM_LAST = 0xFFFF0002;  // insert after the last sibling
inline constexpr HSTREEITEM ITEM_FIRST = 0xFFFF0001;

// ExpandItem codes.
inline constexpr int TVC_COLLAPSE = 1, TVC_EXPAND = 2, TVC_TOGGLE = 3;

class ITvDataSetObserver {
 public:
  virtual ~ITvDataSetObserver() = default;
  // Everything below `h` (ITEM_ROOT: the whole tree) was rebuilt.
  virtual void onBranchChanged(HSTREEITEM h) = 0;
  virtual void onBranchInvalidated(HSTREEITEM h, bool invalid_children) = 0;
  // `h` was expanded or collapsed.
  virtual void onBranchExpandedChanged(HSTREEITEM h, bool old_expanded, bool new_expanded) = 0;
};

class ITvAdapter : public IObjRef {
 public:
  // The tree walk the view uses; ITEM_NULL when there is none.
  virtual HSTREEITEM GetParentItem(HSTREEITEM h) const = 0;
  virtual HSTREEITEM GetFirstChildItem(HSTREEITEM h) const = 0;
  virtual HSTREEITEM GetNextSiblingItem(HSTREEITEM h) const = 0;
  virtual bool IsItemExpanded(HSTREEITEM h) const = 0;
  virtual void SetItemExpanded(HSTREEITEM h, bool expanded) = 0;
  virtual void getView(HSTREEITEM h, SWindow* item, pugi::xml_node xml_template) = 0;
  virtual int getViewType(HSTREEITEM /*h*/) const { return 0; }
  virtual int getViewTypeCount() const { return 1; }
  virtual SIZE getViewDesiredSize(HSTREEITEM h, SWindow* item, int width_hint, int height_hint);
  // Rows as wide as the view (else as wide as they want).
  virtual bool isViewWidthMatchParent() const { return false; }
  virtual void ExpandItem(HSTREEITEM h, int code) = 0;
  virtual void registerDataSetObserver(ITvDataSetObserver* observer) = 0;
  virtual void unregisterDataSetObserver(ITvDataSetObserver* observer) = 0;
};

class STvAdapterBaseImpl : public ITvAdapter {
 public:
  void registerDataSetObserver(ITvDataSetObserver* observer) override;
  void unregisterDataSetObserver(ITvDataSetObserver* observer) override;
  void notifyBranchChanged(HSTREEITEM h);
  void notifyBranchInvalidated(HSTREEITEM h, bool invalid_children = true);
  void notifyBranchExpandChanged(HSTREEITEM h, bool old_expanded, bool new_expanded);

 private:
  std::vector<ITvDataSetObserver*> observers_;
};

// The tree adapter base: the kit keeps the items, each with one T; derive and implement
// getView. Handles are never reused while the adapter lives.
template <class T>
class STreeAdapterBase : public TObjRefImpl<STvAdapterBaseImpl> {
 public:
  // Appends under `parent` (ITEM_ROOT for the top level) after `after` (ITEM_LAST: as the
  // last child, ITEM_FIRST: as the first). ITEM_NULL when the parent does not exist.
  HSTREEITEM InsertItem(const T& data, HSTREEITEM parent = ITEM_ROOT, HSTREEITEM after = ITEM_LAST) {
    return InsertItem(T(data), parent, after);
  }
  // The same, the data moved in (a large T is not copied); not another item's data.
  HSTREEITEM InsertItem(T&& data, HSTREEITEM parent = ITEM_ROOT, HSTREEITEM after = ITEM_LAST) {
    if (!Find(parent)) return ITEM_NULL;
    const HSTREEITEM h = base_ + nodes_.size() + 1;
    const Node* a_node = Find(after);
    if (after != ITEM_FIRST && (!a_node || a_node->parent != parent || after == ITEM_ROOT)) after = ITEM_LAST;
    // Made in place, then linked: growing the vector may move every node.
    Node& n = nodes_.emplace_back();
    n.data = std::move(data);
    n.parent = parent;
    Node* p = Find(parent);
    if (after == ITEM_FIRST) {
      n.next = p->first;
      if (p->first) Find(p->first)->prev = h;
      p->first = h;
      if (!p->last) p->last = h;
    } else if (after == ITEM_LAST || after == p->last) {
      n.prev = p->last;
      if (p->last) Find(p->last)->next = h;
      p->last = h;
      if (!p->first) p->first = h;
    } else {
      Node* a = Find(after);
      n.prev = after;
      n.next = a->next;
      Find(a->next)->prev = h;
      a->next = h;
    }
    return h;
  }
  // Removes the item and its branch (data destroyed).
  void DeleteItem(HSTREEITEM h) {
    Node* n = Find(h);
    if (!n || h == ITEM_ROOT || n->dead) return;
    for (HSTREEITEM c = n->first; c;) {
      const HSTREEITEM next = Find(c)->next;
      DeleteItem(c);
      c = next;
    }
    n = Find(h);
    Node* p = Find(n->parent);
    if (n->prev)
      Find(n->prev)->next = n->next;
    else
      p->first = n->next;
    if (n->next)
      Find(n->next)->prev = n->prev;
    else
      p->last = n->prev;
    *n = Node();
    n->dead = true;
  }
  void DeleteAllItems() {
    base_ += nodes_.size();
    nodes_.clear();
    root_ = Node();
  }
  // As DeleteAllItems and every item inserted again, data and branches kept, with no item
  // moved in memory: each item gets a new handle (the old ones die) and the top-level items
  // follow `top_order` (their old handles, each top-level item once). Answers the new handles
  // of `top_order`; empty, with nothing changed, when it is not such an order.
  std::vector<HSTREEITEM> RenewItems(const std::vector<HSTREEITEM>& top_order) {
    std::vector<char> listed(nodes_.size(), 0);
    for (HSTREEITEM h : top_order) {
      if (h <= base_ || h - base_ > nodes_.size() || listed[h - base_ - 1]) return {};
      listed[h - base_ - 1] = 1;
    }
    size_t top_count = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      const bool top = !n.dead && n.parent == ITEM_ROOT;
      if (listed[i] && !top) return {};
      top_count += top;
    }
    if (top_count != top_order.size()) return {};
    const HSTREEITEM shift = nodes_.size();
    auto renew = [shift](HSTREEITEM& h) {
      if (h != ITEM_NULL && h != ITEM_ROOT) h += shift;
    };
    for (Node& n : nodes_) {
      if (n.dead) continue;
      renew(n.parent);
      renew(n.first);
      renew(n.last);
      renew(n.prev);
      renew(n.next);
    }
    base_ += shift;
    std::vector<HSTREEITEM> renewed(top_order.size());
    for (size_t k = 0; k < top_order.size(); ++k) renewed[k] = top_order[k] + shift;
    for (size_t k = 0; k < renewed.size(); ++k) {
      Node* n = Find(renewed[k]);
      n->prev = k > 0 ? renewed[k - 1] : ITEM_NULL;
      n->next = k + 1 < renewed.size() ? renewed[k + 1] : ITEM_NULL;
    }
    root_.first = renewed.empty() ? ITEM_NULL : renewed.front();
    root_.last = renewed.empty() ? ITEM_NULL : renewed.back();
    return renewed;
  }
  T* GetItemDataPtr(HSTREEITEM h) {
    Node* n = Find(h);
    return n && h != ITEM_ROOT ? &n->data : nullptr;
  }
  T GetItemData(HSTREEITEM h) const {
    const Node* n = Find(h);
    return n && h != ITEM_ROOT ? n->data : T();
  }
  bool SetItemData(HSTREEITEM h, const T& data) {
    T* d = GetItemDataPtr(h);
    if (!d) return false;
    *d = data;
    return true;
  }
  HSTREEITEM GetPrevSiblingItem(HSTREEITEM h) const {
    const Node* n = Find(h);
    return n && h != ITEM_ROOT ? n->prev : ITEM_NULL;
  }

  // --- ITvAdapter
  HSTREEITEM GetParentItem(HSTREEITEM h) const override {
    const Node* n = Find(h);
    return n && h != ITEM_ROOT ? n->parent : ITEM_NULL;
  }
  HSTREEITEM GetFirstChildItem(HSTREEITEM h) const override {
    const Node* n = Find(h);
    return n ? n->first : ITEM_NULL;
  }
  HSTREEITEM GetNextSiblingItem(HSTREEITEM h) const override {
    const Node* n = Find(h);
    return n && h != ITEM_ROOT ? n->next : ITEM_NULL;
  }
  bool IsItemExpanded(HSTREEITEM h) const override {
    const Node* n = Find(h);
    return h == ITEM_ROOT || (n && n->expanded);
  }
  void SetItemExpanded(HSTREEITEM h, bool expanded) override {
    Node* n = Find(h);
    if (n && h != ITEM_ROOT) n->expanded = expanded;
  }
  // 1 collapses, 2 expands, 3 toggles; observers hear of a change.
  void ExpandItem(HSTREEITEM h, int code) override {
    Node* n = Find(h);
    if (!n || h == ITEM_ROOT) return;
    const bool old = n->expanded;
    const bool now = code == TVC_COLLAPSE ? false : code == TVC_EXPAND ? true : code == TVC_TOGGLE ? !old : old;
    if (now == old) return;
    n->expanded = now;
    notifyBranchExpandChanged(h, old, now);
  }

 private:
  struct Node {
    T data{};
    HSTREEITEM parent = ITEM_NULL, first = ITEM_NULL, last = ITEM_NULL, prev = ITEM_NULL, next = ITEM_NULL;
    bool expanded = false;
    bool dead = false;
  };
  Node* Find(HSTREEITEM h) {
    if (h == ITEM_ROOT) return &root_;
    if (h <= base_ || h - base_ > nodes_.size() || nodes_[h - base_ - 1].dead) return nullptr;
    return &nodes_[h - base_ - 1];
  }
  const Node* Find(HSTREEITEM h) const { return const_cast<STreeAdapterBase*>(this)->Find(h); }

  Node root_;
  std::vector<Node> nodes_;  // handle h is nodes_[h - base_ - 1]
  HSTREEITEM base_ = 0;      // handles given out before the last DeleteAllItems
};

}  // namespace SOUI
