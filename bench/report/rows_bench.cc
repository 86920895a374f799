// The report views bound to a large report beside a small one in a 1000×545 view: binding and
// the first paint of a fully open 200,000-file junk report (202,000 rows) beside a 30-row one,
// and one wheel page in the middle of the large report beside repainting the small one; the
// same two for a large-file list of 200,000 entries beside 30. The views ask only about the
// rows on screen, so the large reports should cost about what the small ones do.
// Data: BREVALO_BENCH_REPORT_ROWS names the file make_rows.py writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "app/report/junk_report_adapter.h"
#include "app/report/list_report_adapter.h"
#include "app/ui/motions/motion_controls.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "kit/view/slistview.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

using namespace SOUI;
namespace rp = sarnovel::report;
namespace ss = sarnovel::sessions;

std::vector<ss::ReportGroup> ReadGroups(size_t max_items) {
  std::vector<ss::ReportGroup> groups;
  const char* file = getenv("BREVALO_BENCH_REPORT_ROWS");
  std::ifstream in(file ? file : "");
  std::string line;
  size_t items = 0;
  while (items < max_items && std::getline(in, line)) {
    if (line.rfind("G ", 0) == 0) {
      groups.emplace_back();
      groups.back().id = 100000000 + groups.size();
      groups.back().name = U16(line.substr(2));
      groups.back().icon_id = 3;
    } else if (line.rfind("I ", 0) == 0 && !groups.empty()) {
      const size_t space = line.find(' ', 2);
      ss::ReportItem item;
      item.id = ++items;
      item.size = std::stoull(line.substr(2, space - 2));
      item.size_text = ss::FormatReportSize(item.size);
      item.path = U16(line.substr(space + 1));
      item.name = item.path.substr(item.path.rfind(u'/') + 1);
      item.icon_id = ss::kFileIcon;
      groups.back().items.push_back(std::move(item));
    }
  }
  if (groups.empty()) fprintf(stderr, "BREVALO_BENCH_REPORT_ROWS names no data (run bench/report/run_rows.sh)\n");
  for (auto& g : groups) {
    g.RecomputeTotals();
    g.expanded = true;
  }
  return groups;
}

std::vector<ss::LargeReportEntry> LargeEntries(const std::vector<ss::ReportGroup>& groups, size_t count) {
  std::vector<ss::LargeReportEntry> out;
  for (const auto& g : groups)
    for (const auto& i : g.items) {
      if (out.size() == count) return out;
      out.push_back({i, u"\u5176\u4ed6", 0});
    }
  return out;
}

struct Program {
  Program() {
    SetDefaultUnit(LayoutUnit::dp);
    SComMgr com;
    render = com.CreateRender_Skia();
    decoder = com.CreateImgDecoder();
    render->SetImgDecoderFactory(decoder.get());
    app = std::make_unique<SApplication>(render.get(), nullptr, u"ReportBenchRows");
    provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    app->AddResProvider(provider.get(), nullptr);
    RegisterReportCheckControls(*app);
    SXmlDoc doc;
    if (app->LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SNamedColor colors;
      colors.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app->LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins.LoadSkins(doc.root());
    SSkinPoolMgr::Get().PushSkinPool(&skins);
    host = std::make_unique<SHostWnd>();
    host->GetRoot()->CreateChildren(std::u16string_view(
        u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\"><template itemHeight=\"42\"/></listview></root>"));
    host->Create(nullptr, 0, 0, 1000, 545);
    host->UpdateNow();
    lv = host->FindChildByName2<SListView>(u"lv");
  }
  ~Program() {
    host.reset();
    SSkinPoolMgr::Get().PopSkinPool(&skins);
    app->RemoveResProvider(provider.get());
  }
  void Bind(ILvAdapter* adapter) {
    lv->SetAdapter(adapter);
    host->UpdateNow();
  }
  CAutoRefPtr<IRenderFactory> render;
  CAutoRefPtr<IImgDecoderFactory> decoder;
  std::unique_ptr<SApplication> app;
  CAutoRefPtr<SResProviderPE> provider;
  SSkinPool skins;
  std::unique_ptr<SHostWnd> host;
  SListView* lv = nullptr;
};

// Two adapters of the same report, bound in turn (binding one lets the view drop the other's
// rows): what is timed is the binding and the first paint, not building the report.
template <class MakeAdapter>
void BindAndPaint(benchmark::State& state, MakeAdapter make) {
  Program p;
  CAutoRefPtr<ILvAdapter> a = CAutoRefPtr<ILvAdapter>::Adopt(make());
  CAutoRefPtr<ILvAdapter> b = CAutoRefPtr<ILvAdapter>::Adopt(make());
  bool flip = false;
  for (auto _ : state) {
    p.Bind((flip = !flip) ? a.get() : b.get());
    benchmark::DoNotOptimize(p.host->PaintCount());
  }
  state.counters["rows"] = a->getCount();
}

template <class MakeAdapter>
void WheelPage(benchmark::State& state, MakeAdapter make) {
  Program p;
  CAutoRefPtr<ILvAdapter> a = CAutoRefPtr<ILvAdapter>::Adopt(make());
  p.Bind(a.get());
  p.lv->SetScrollPos(p.lv->GetScrollMax() / 2);
  p.host->SetFocus(p.lv->GetSwnd());  // the host hands the wheel to the focus
  p.host->UpdateNow();
  const int before = p.lv->GetScrollPos();
  // One page: 13 notches of 40 px, down and up in turn so the view stays in the middle.
  int delta = -120 * 13;
  for (auto _ : state) {
    kit::test::Wheel(*p.host, {500, 270}, delta);
    p.host->UpdateNow();
    delta = -delta;
  }
  if (p.lv->GetScrollPos() == before && state.iterations() % 2) state.SkipWithError("the wheel did not scroll");
}

template <class MakeAdapter>
void Repaint(benchmark::State& state, MakeAdapter make) {
  Program p;
  CAutoRefPtr<ILvAdapter> a = CAutoRefPtr<ILvAdapter>::Adopt(make());
  p.Bind(a.get());
  for (auto _ : state) {
    p.lv->Invalidate();
    p.host->UpdateNow();
  }
}

const std::vector<ss::ReportGroup>& LargeGroups() {
  static const std::vector<ss::ReportGroup> groups = ReadGroups(200000);
  return groups;
}
const std::vector<ss::ReportGroup>& SmallGroups() {
  static const std::vector<ss::ReportGroup> groups = ReadGroups(29);  // a group line and 29 files
  return groups;
}
ILvAdapter* Junk(const std::vector<ss::ReportGroup>& groups) { return new rp::JunkReportAdapter(groups); }
ILvAdapter* Large(size_t count) { return new rp::LargeReportAdapter(LargeEntries(LargeGroups(), count)); }

void BM_JunkBindAndPaintLarge(benchmark::State& s) {
  BindAndPaint(s, [] { return Junk(LargeGroups()); });
}
void BM_JunkBindAndPaintSmall(benchmark::State& s) {
  BindAndPaint(s, [] { return Junk(SmallGroups()); });
}
void BM_JunkWheelPageLarge(benchmark::State& s) {
  WheelPage(s, [] { return Junk(LargeGroups()); });
}
void BM_JunkRepaintSmall(benchmark::State& s) {
  Repaint(s, [] { return Junk(SmallGroups()); });
}
void BM_LargeBindAndPaintLarge(benchmark::State& s) {
  BindAndPaint(s, [] { return Large(200000); });
}
void BM_LargeBindAndPaintSmall(benchmark::State& s) {
  BindAndPaint(s, [] { return Large(30); });
}
void BM_LargeWheelPageLarge(benchmark::State& s) {
  WheelPage(s, [] { return Large(200000); });
}
void BM_LargeRepaintSmall(benchmark::State& s) {
  Repaint(s, [] { return Large(30); });
}
BENCHMARK(BM_JunkBindAndPaintLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JunkBindAndPaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JunkWheelPageLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JunkRepaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeBindAndPaintLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeBindAndPaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeWheelPageLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeRepaintSmall)->Unit(benchmark::kMicrosecond);

}  // namespace
