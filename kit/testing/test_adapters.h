// Adapters for the view tests: they count what the views ask of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kit/core/kit_string.h"
#include "kit/view/adapter.h"
#include "kit/window/swindow.h"

namespace SOUI::testing {

// Rows of a "window" holding a text "name" (the row number) and a button "btn" whose user
// data is the row key. `heights` gives rows other heights (flexible locators).
class CountingListAdapter : public SAdapterBase {
 public:
  explicit CountingListAdapter(int count) : count(count) {}
  int getCount() override {
    ++count_calls;
    return count;
  }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    calls.push_back(position);
    if (item->GetChildrenCount() == 0) {
      ++builds;
      if (!item->CreateChildren(tpl)) item->CreateChildren(std::u16string_view(kRow));
      if (SWindow* btn = item->FindChildByName(u"btn"))
        btn->SubscribeEvent(EVT_CMD, [this](EventArgs* e) {
          clicked_keys.push_back(static_cast<int>(e->sender->GetUserData()));
          return false;  // let the parents see it too
        });
    }
    item->FindChildByName(u"name")->SetWindowText(U16(std::to_string(position) + (suffix.empty() ? "" : suffix)));
    if (SWindow* btn = item->FindChildByName(u"btn")) btn->SetUserData(static_cast<uintptr_t>(position));
    if (auto h = heights.find(position); h != heights.end())
      item->GetChildren().front()->SetAttribute(u"size", U16("-2," + std::to_string(h->second)));
    item->RequestRelayout();
  }
  using SAdapterBase::notifyDataSetChanged;

  int count;
  int count_calls = 0;
  int builds = 0;
  std::string suffix;
  std::vector<int> calls;
  std::vector<int> clicked_keys;
  std::map<int, int> heights;
  static constexpr const char16_t* kRow =
      u"<t><window size=\"-2,42\"><text name=\"name\" pos=\"0,0,@80,@20\"/>"
      u"<button name=\"btn\" pos=\"-40,0,-0,@20\"/></window></t>";
};

}  // namespace SOUI::testing

namespace SOUI::testing {

// A tree whose item data is a number; it records every getView and every walk question
// (the item asked about).
class CountingTreeAdapter : public STreeAdapterBase<int> {
 public:
  void getView(HSTREEITEM h, SWindow* item, pugi::xml_node tpl) override {
    calls.push_back(h);
    if (item->GetChildrenCount() == 0 && !item->CreateChildren(tpl))
      item->CreateChildren(std::u16string_view(CountingListAdapter::kRow));
    item->FindChildByName(u"name")->SetWindowText(U16(std::to_string(GetItemData(h))));
    item->RequestRelayout();
  }
  HSTREEITEM GetFirstChildItem(HSTREEITEM h) const override {
    asked.push_back(h);
    return STreeAdapterBase<int>::GetFirstChildItem(h);
  }
  HSTREEITEM GetNextSiblingItem(HSTREEITEM h) const override {
    asked.push_back(GetParentItem(h));
    return STreeAdapterBase<int>::GetNextSiblingItem(h);
  }
  bool isViewWidthMatchParent() const override { return full_width; }
  using STreeAdapterBase<int>::notifyBranchChanged;

  bool full_width = true;
  std::vector<HSTREEITEM> calls;
  mutable std::vector<HSTREEITEM> asked;  // the parent whose children were walked
};

}  // namespace SOUI::testing
