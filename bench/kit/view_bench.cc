// A list view bound to 1,000,000 rows beside the same view bound to 30 rows: binding and the
// first paint, and scrolling one page of the large list beside repainting the small one. The
// view asks only for the rows on screen, so the large list should cost about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostwnd.h"
#include "kit/view/slistview.h"

namespace {

using namespace SOUI;

// Supplies made-up rows to a list view and times binding, scrolling and repainting it. The fixture
// creates a 600×400 host filled by one list view with 42-pixel rows, so about ten rows show at a
// time whatever the count. Bind swaps in a new adapter and updates the host at once; the scroll
// and repaint benchmarks bind before their loops, so binding stays out of their times.
class Rows : public SAdapterBase {
 public:
  explicit Rows(int count) : count_(count) {}
  int getCount() override { return count_; }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    // An item that already has children is being reused, so the template is expanded only for an
    // empty one and the texts are replaced either way.
    if (item->GetChildrenCount() == 0) item->CreateChildren(tpl);
    item->FindChildByName(u"name")->SetWindowText(U16("File " + std::to_string(position) + ".dat"));
    item->FindChildByName(u"size")->SetWindowText(U16(std::to_string(position % 1000) + " MB"));
  }

 private:
  int count_;
};

struct Fixture {
  Fixture() {
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"KitBenchHost");
    host = std::make_unique<SHostWnd>();
    host->Create(nullptr, 0, 0, 600, 400);
    host->GetRoot()->CreateChildren(std::u16string_view(
        u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\" colorItemBkgnd=\"#FFFFFF\"><template itemHeight=\"42\">"
        u"<window size=\"-2,42\"><window pos=\"8,|0,@24,@24\" offset=\"0,-0.5\" colorBkgnd=\"#C03030\"/>"
        u"<text name=\"name\" pos=\"40,10,-120,-10\" font=\"size:14\"/>"
        u"<text name=\"size\" pos=\"-110,10,-10,-10\" align=\"right\" font=\"size:14\"/></window>"
        u"</template></listview></root>"));
    host->UpdateNow();
    lv = host->FindChildByName2<SListView>(u"lv");
  }
  void Bind(int count) {
    auto* rows = new Rows(count);
    lv->SetAdapter(rows);
    // Gives up this function's own reference after the view has been handed the adapter; rows must
    // not be used past this point.
    rows->Release();
    host->UpdateNow();
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  std::unique_ptr<SHostWnd> host;
  // Borrowed from the host's tree, so it is valid only while the host lives.
  SListView* lv = nullptr;
};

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
  int pos = 0;
  for (auto _ : state) {
    // One step is the view's height, so each update shows a new page: 400 lands 22 pixels into row
    // 9. A million rows of 42 pixels make 42,000,000, and wrapping at 41,000,000 keeps clear of
    // the end.
    pos = pos >= 41000000 ? 0 : pos + 400;
    f.lv->SetScrollPos(true, pos, true);
    f.host->UpdateNow();
  }
}
BENCHMARK(BM_ScrollPageLarge)->Unit(benchmark::kMicrosecond);

void BM_RepaintSmall(benchmark::State& state) {
  Fixture f;
  f.Bind(30);
  for (auto _ : state) {
    f.lv->Invalidate();
    f.host->UpdateNow();
  }
}
BENCHMARK(BM_RepaintSmall)->Unit(benchmark::kMicrosecond);

}  // namespace
