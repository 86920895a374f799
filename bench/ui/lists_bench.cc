// "mclistviewex" bound to 1,000,000 rows beside the same view bound to 30 rows: binding and
// the first paint, and scrolling one page of the large list beside repainting the small one.
// The view asks only about the rows on screen, so the large list should cost about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "app/ui/lists/mc_list_adapter_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"

namespace {

using namespace SOUI;

// Makes up each row from its position and stores only the count, so a million rows take no more
// adapter memory than thirty.
class Rows : public SMcListAdapterExBase {
 public:
  explicit Rows(int count) : count_(count) {}
  int getCount() override { return count_; }
  void getView(int position, SWindow* item, pugi::xml_node) override {
    // An item that already has children is being reused: its three text windows stay and only
    // their texts change.
    if (item->GetChildrenCount() == 0)
      item->CreateChildren(
          std::u16string_view(u"<t><text name=\"c0\" font=\"size:14\"/><text name=\"c1\" font=\"size:14\"/>"
                              u"<text name=\"c2\" align=\"right\" font=\"size:14\"/></t>"));
    // Position 1234 shows "1234", "File 1234.dat" and "234 MB".
    item->FindChildByName(u"c0", 1)->SetWindowText(U16(std::to_string(position)));
    item->FindChildByName(u"c1", 1)->SetWindowText(U16("File " + std::to_string(position) + ".dat"));
    item->FindChildByName(u"c2", 1)->SetWindowText(U16(std::to_string(position % 1000) + " MB"));
  }
  SStringW GetColumnName(int column) const override { return U16("c" + std::to_string(column)); }

 protected:
  void MoveRows(const std::vector<int>&, int) override {}

 private:
  int count_;
};

// Members are destroyed in reverse order, so the host window goes before the application and the
// render factory. The lv pointer is borrowed from the host's window tree.
struct Fixture {
  Fixture() {
    SetDefaultUnit(LayoutUnit::dp);
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiBenchHost");
    RegisterListControls(*app);
    host = std::make_unique<SHostWnd>();
    host->Create(nullptr, 0, 0, 600, 430);
    host->GetRoot()->CreateChildren(std::u16string_view(
        u"<root><mclistviewex name=\"lv\" pos=\"0,0,-0,-0\" dividerSize=\"1\" headerHeight=\"30\">"
        u"<header2 matchParent=\"1\"><items><item width=\"100\">Row</item><item width=\"300\">Name</item>"
        u"<item width=\"150\">Size</item></items></header2>"
        u"<template itemHeight=\"41\"/></mclistviewex></root>"));
    host->UpdateNow();
    lv = host->FindChildByName2<SMCListViewEx>(u"lv");
  }
  void Bind(int count) {
    auto* rows = new Rows(count);
    lv->SetAdapter(rows);
    // Gives up the reference that came with new; rows is not used here again.
    rows->Release();
    // Updating at once puts the paint inside the timed call.
    host->UpdateNow();
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  std::unique_ptr<SHostWnd> host;
  SMCListViewEx* lv = nullptr;
};

// Each iteration binds a new adapter, so from the second one on the time includes replacing the
// previous adapter.
void BindAndPaint(benchmark::State& state, int count) {
  Fixture f;
  for (auto _ : state) f.Bind(count);
}
void BM_BindAndPaintLarge(benchmark::State& state) { BindAndPaint(state, 1000000); }
void BM_BindAndPaintSmall(benchmark::State& state) { BindAndPaint(state, 30); }
BENCHMARK(BM_BindAndPaintLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindAndPaintSmall)->Unit(benchmark::kMicrosecond);

void BM_ScrollPageLarge(benchmark::State& state) {
  Fixture f;
  f.Bind(1000000);
  // The host is 430 high and the header takes 30, which leaves 400. With items of 41 and a divider
  // of 1, one step moves about nine and a half rows.
  const int page = 400;
  int pos = 0;
  for (auto _ : state) {
    // Starts over once the position has reached or passed the maximum: with a maximum of 1000 it
    // runs 400, 800, 1200, 0. The first timed step already moves to 400.
    pos = pos >= f.lv->GetScrollMax() ? 0 : pos + page;
    f.lv->SetScrollPos(pos);
    f.host->UpdateNow();
  }
}
BENCHMARK(BM_ScrollPageLarge)->Unit(benchmark::kMicrosecond);

void BM_RepaintSmall(benchmark::State& state) {
  Fixture f;
  f.Bind(30);
  for (auto _ : state) {
    // Nothing has changed since the last paint, so the view is marked for repainting first;
    // otherwise the update would have no work to measure.
    f.lv->Invalidate();
    f.host->UpdateNow();
  }
}
BENCHMARK(BM_RepaintSmall)->Unit(benchmark::kMicrosecond);

}  // namespace
