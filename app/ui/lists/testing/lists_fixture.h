// What the list control tests share: an application with the program's list controls, a skin
// that records where it is drawn and an adapter that records what the view asks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/lists/mc_list_adapter_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/render/render_types.h"
#include "kit/res/skin_pool.h"

namespace SOUI::testing {

// Draws nothing and notes each rectangle and state instead. DrawByState is const, so the list it
// appends to has to be mutable.
class RecordingSkin : public ISkinObj {
  SOUI_CLASS_NAME_EX(RecordingSkin, ISkinObj, u"recskin", Skin)
 public:
  struct Draw {
    RECT rect;
    int state;
  };
  void DrawByState(IRenderTarget*, const RECT& rect, int state, BYTE) const override { draws.push_back({rect, state}); }
  int GetStates() const override { return 4; }
  SIZE GetSkinSize() const override { return size; }
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    // The value is two numbers with a comma between them: "8,6" gives a width of 8 and a height of
    // 6, and a part that is no number counts as 0.
    if (EqualsNoCase(name, u"size")) {
      auto parts = Split(value, u',');
      size = {ParseInt(parts[0]).value_or(0), ParseInt(parts[1]).value_or(0)};
      return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, loading);
  }
  SIZE size{};
  mutable std::vector<Draw> draws;
};

// An application with the list controls and three recording skins: "rec.item", "rec.div" and
// "rec.sort" (8 x 6).
class ListsApp {
 public:
  // The default unit is global to the process. It is saved in the initializer, before the body
  // switches it to dp, and the destructor puts it back so that later tests are not affected.
  ListsApp() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    SComMgr com;
    render_ = com.CreateRender_Skia();
    app_ = std::make_unique<SApplication>(render_.get(), nullptr, u"UiListsTest");
    RegisterListControls(*app_);
    // The skin class must be registered before LoadSkins runs, because the loader makes each skin
    // from its element name.
    app_->TplRegisterFactory<RecordingSkin>();
    pugi::xml_document doc;
    doc.load_string(
        "<skins><recskin name=\"rec.item\"/><recskin name=\"rec.div\"/>"
        "<recskin name=\"rec.sort\" size=\"8,6\"/></skins>");
    app_->SystemSkins().LoadSkins(doc.first_child());
  }
  ~ListsApp() { SetDefaultUnit(old_unit_); }
  // Gives null for an unknown name and also for a skin of another class.
  RecordingSkin* Skin(std::u16string_view name) { return dynamic_cast<RecordingSkin*>(app_->GetSkin(name)); }
  void ClearDraws() {
    for (auto n : {u"rec.item", u"rec.div", u"rec.sort"}) Skin(n)->draws.clear();
  }
  // Paints the tree into a new target of its size; returns the target.
  CAutoRefPtr<IRenderTarget> Paint(SWindow* root) {
    // The target is sized by the right and bottom edges, so the whole tree fits when the root
    // starts at or after 0,0. The opaque white fill gives translucent colours a known background.
    const RECT r = root->GetWindowRect();
    auto rt = render_->CreateRenderTarget(r.right, r.bottom);
    rt->FillSolidRect(r, RGBA(0xFF, 0xFF, 0xFF, 0xFF));
    root->PaintTree(rt.get(), r);
    return rt;
  }
  SApplication& app() { return *app_; }

 private:
  LayoutUnit old_unit_;
  CAutoRefPtr<IRenderFactory> render_;
  // Declared after render_ and so destroyed before it, which matters because the application was
  // built on a raw pointer to the factory.
  std::unique_ptr<SApplication> app_;
};

// Rows of a "window" with one text per column ("c0", "c1", ...) holding "row:column"; records
// every call the view makes. Moves rows in a permutation of ids.
class RecordingAdapter : public SMcListAdapterExBase {
 public:
  explicit RecordingAdapter(int count, int columns = 3) : count_(count), columns_(columns) {}
  int getCount() override { return count_; }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    views.push_back(position);
    // Panels are reused for other rows, so children are made only for an empty one. A missing or
    // unusable template falls back to one text per column, c0 to c2 by default.
    if (item->GetChildrenCount() == 0) {
      if (!tpl || !item->CreateChildren(tpl)) {
        std::string xml = "<t>";
        for (int c = 0; c < columns_; ++c) xml += "<text name=\"c" + std::to_string(c) + "\"/>";
        item->CreateChildren(std::u16string_view(U16(xml + "</t>")));
      }
    }
    // The text is the row's id, not its position, so a moved row can be recognised at its new
    // place.
    if (SWindow* c0 = item->FindChildByName(u"c0", 1)) c0->SetWindowText(U16(std::to_string(Id(position))));
  }
  void InitByTemplate(pugi::xml_node tpl) override { template_height = tpl.attribute("itemHeight").as_int(-1); }
  SStringW GetColumnName(int column) const override { return U16("c" + std::to_string(column)); }
  bool OnSort(int column, UINT* flags, int count) override {
    sort_column = column;
    // The flags are copied before the toggle, so sort_flags shows what the view passed in. The
    // clicked column then goes from 0 or 2 to 1, and from 1 to 2.
    sort_flags.assign(flags, flags + count);
    if (count > column && column >= 0) flags[column] = flags[column] == 1 ? 2 : 1;
    return sort_answer;
  }
  void ToggleItemSelected(int row) override {
    Log("toggle", row);
    SMcListAdapterExBase::ToggleItemSelected(row);
  }
  void SelectItemRange(int row) override {
    Log("range", row);
    SMcListAdapterExBase::SelectItemRange(row);
  }
  void SetCurrentItem(int row) override {
    Log("current", row);
    SMcListAdapterExBase::SetCurrentItem(row);
  }
  void SelectSingleItem(int row) override {
    Log("single", row);
    SMcListAdapterExBase::SelectSingleItem(row);
  }
  bool IsItemSelected(int row) override {
    // Kept apart from log, since the view asks this for each row on each refill and would bury the
    // other calls.
    asked.push_back(row);
    return SMcListAdapterExBase::IsItemSelected(row);
  }
  void ExtendBandSelection(int row) override {
    Log("band", row);
    SMcListAdapterExBase::ExtendBandSelection(row);
  }
  void CommitSelection() override {
    Log("commit", 0);
    SMcListAdapterExBase::CommitSelection();
  }
  void DropSelectedItems(int target) override {
    Log("drop", target);
    SMcListAdapterExBase::DropSelectedItems(target);
  }
  // The id of the row now at `position` (rows start as their own index).
  int Id(int position) const {
    if (!moved_) return position;
    return position < static_cast<int>(ids_.size()) ? ids_[position] : position;
  }
  // Calls named `what`, in order.
  std::vector<int> Calls(const std::string& what) const {
    std::vector<int> out;
    for (const auto& [name, arg] : log)
      if (name == what) out.push_back(arg);
    return out;
  }
  void ClearLog() {
    log.clear();
    views.clear();
    asked.clear();
  }

  std::vector<std::pair<std::string, int>> log;
  std::vector<int> views;
  std::vector<int> asked;    // IsItemSelected
  int template_height = -2;  // the row template's "itemHeight" as handed over (-2: never)
  int sort_column = -1;
  std::vector<UINT> sort_flags;
  bool sort_answer = true;

 protected:
  // rows must be ascending and free of duplicates, as one index walks along it. insert_at counts
  // the unpicked rows before target: with five rows, moving 1 and 3 to target 4 leaves 0, 2, 4,
  // inserts at 2, and gives 0, 2, 1, 3, 4.
  void MoveRows(const std::vector<int>& rows, int target) override {
    if (!moved_) {
      ids_.resize(static_cast<size_t>(count_));
      for (int i = 0; i < count_; ++i) ids_[i] = i;
      moved_ = true;
    }
    std::vector<int> picked, rest;
    size_t k = 0;
    int insert_at = 0;
    for (int i = 0; i < count_; ++i) {
      if (k < rows.size() && rows[k] == i) {
        picked.push_back(ids_[i]);
        ++k;
      } else {
        if (i < target) ++insert_at;
        rest.push_back(ids_[i]);
      }
    }
    rest.insert(rest.begin() + insert_at, picked.begin(), picked.end());
    ids_ = rest;
  }

 private:
  void Log(const char* what, int arg) { log.emplace_back(what, arg); }
  int count_;
  int columns_;
  bool moved_ = false;
  std::vector<int> ids_;
};

}  // namespace SOUI::testing
