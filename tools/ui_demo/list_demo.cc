// ui_demo list [--rows N] [--scale N]
// A window holding "mclistviewex" with a "header2" of three columns over N rows (default
// 100000). It prints one line per event, so a script can drive it: "rows l t r b" (the rows'
// area, screen coordinates), "pitch P" (px from one row's top to the next), "ready", then
// "selection A-B[,C-D...]" when a click or band ends (empty: nothing selected) and "drop N"
// when selected rows are dropped (N the target row, -1 outside the rows). Closing the window
// ends it with code 0; bad usage exits 2.
#include "tools/ui_demo/list_demo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ui/lists/mc_list_adapter_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

constexpr const char16_t* kLayout =
    u"<root><mclistviewex name=\"list\" pos=\"0,0,-0,-0\" dividerSize=\"1\" headerHeight=\"28\" "
    u"colorDropBk=\"#3070FF\" dropBkAlpha=\"88\" colorSwapLine=\"#FF0000\" droplineheight=\"2\">"
    u"<header2 name=\"header\" sortHeader=\"1\" matchParent=\"1\" colorBkgnd=\"#E8E8E8\"><items>"
    u"<item width=\"80\">Row</item><item width=\"160\">Name</item><item width=\"120\">Size</item>"
    u"</items></header2>"
    u"<template itemHeight=\"24\"/></mclistviewex></root>";

// Rows numbered by their original place; a drop moves them in a permutation made on the first
// drop.
class DemoAdapter : public SMcListAdapterExBase {
 public:
  explicit DemoAdapter(int rows) : rows_(rows) {}
  int getCount() override { return rows_; }
  void getView(int position, SWindow* item, pugi::xml_node) override {
    if (item->GetChildrenCount() == 0)
      item->CreateChildren(std::u16string_view(u"<t><text name=\"c0\"/><text name=\"c1\"/><text name=\"c2\"/></t>"));
    const int id = order_.empty() ? position : order_[static_cast<size_t>(position)];
    item->SetAttribute(u"colorBkgnd", IsItemSelected(position) ? u"#CCE0FF" : u"#FFFFFF");
    item->FindChildByName(u"c0", 1)->SetWindowText(U16(std::to_string(id)));
    item->FindChildByName(u"c1", 1)->SetWindowText(U16("file-" + std::to_string(id) + ".tmp"));
    item->FindChildByName(u"c2", 1)->SetWindowText(U16(std::to_string(id % 977) + " KB"));
  }
  SStringW GetColumnName(int column) const override {
    // Appended, not "c" + number: g++ 12 reports that insertion at the front as an overlapping copy.
    std::string name = "c";
    name += std::to_string(column);
    return U16(name);
  }
  void CommitSelection() override {
    SMcListAdapterExBase::CommitSelection();
    std::string line = "selection ";
    bool first = true;
    for (const auto& [a, b] : Selection().Ranges()) {
      if (!first) line += ',';
      line += std::to_string(a) + "-" + std::to_string(b);
      first = false;
    }
    Say(line);
    notifyDataSetInvalidated();  // rows show the new selection at the next paint
  }
  void DropSelectedItems(int target) override {
    Say("drop " + std::to_string(target));
    SMcListAdapterExBase::DropSelectedItems(target);
  }

 protected:
  void MoveRows(const std::vector<int>& rows, int target) override {
    if (order_.empty()) {
      order_.resize(static_cast<size_t>(rows_));
      for (int i = 0; i < rows_; ++i) order_[static_cast<size_t>(i)] = i;
    }
    std::vector<int> picked, rest;
    int insert_at = 0;
    size_t k = 0;
    for (int i = 0; i < rows_; ++i) {
      if (k < rows.size() && rows[k] == i) {
        picked.push_back(order_[static_cast<size_t>(i)]);
        ++k;
      } else {
        insert_at += i < target ? 1 : 0;
        rest.push_back(order_[static_cast<size_t>(i)]);
      }
    }
    rest.insert(rest.begin() + insert_at, picked.begin(), picked.end());
    order_ = std::move(rest);
  }

 private:
  int rows_;
  std::vector<int> order_;
};

class ListWindow : public SHostWnd {
 protected:
  void OnFinalMessage(HWND) override { pw::PostQuitMessage(0); }
};

int Usage() {
  std::fprintf(stderr, "usage: ui_demo list [--rows N] [--scale N]\n");
  return 2;
}

}  // namespace

int RunListDemo(int argc, char** argv) {
  int rows = 100000, scale = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--rows" || arg == "--scale") && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 0 || v > 10000000) return Usage();
      (arg == "--rows" ? rows : scale) = static_cast<int>(v);
    } else {
      return Usage();
    }
  }
  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"UiDemoHost");
    RegisterListControls(app);
    InstallDisplayBackend();
    ListWindow window;
    if (!window.Create(nullptr, 0, 0, 480, 360)) return 1;
    window.SetScale(scale ? scale : DisplayScale());
    if (!window.GetRoot()->CreateChildren(kLayout)) return 1;
    auto* list = window.FindChildByName2<SMCListViewEx>(u"list");
    if (!list) return 1;
    auto* adapter = new DemoAdapter(rows);
    list->SetAdapter(adapter);
    adapter->Release();
    pw::SetWindowPos(window.GetHwnd(), nullptr, 40, 40, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
    window.UpdateNow();
    const RECT r = list->GetRowsRect();
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ClientToScreen(window.GetHwnd(), &tl);
    pw::ClientToScreen(window.GetHwnd(), &br);
    Say("rows " + std::to_string(tl.x) + " " + std::to_string(tl.y) + " " + std::to_string(br.x) + " " +
        std::to_string(br.y));
    Say("pitch " + std::to_string(list->GetItemLocator()->GetScrollLineSize()));
    Say("ready");
    code = app.Run(window.GetHwnd());
    if (pw::IsWindow(window.GetHwnd())) pw::DestroyWindow(window.GetHwnd());
  }
  ShutdownDisplayBackend();
  return code;
}
