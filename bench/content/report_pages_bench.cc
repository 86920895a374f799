// The Report pages over large reports, each beside its peer, in one run:
//  - a filter change on a 200,000-entry large-file report (model query, rows replaced, filter
//    bar, footer, first paint) beside LargeReportModel::FilteredSorted alone (goal: 1.5x);
//  - a check click on that report (command, refresh, repaint) beside one
//    LargeReportModel::Summarize (goal: 3x);
//  - committing the Report page of a 200,000-row junk report (bind, footer, summary, first
//    paint) beside that of a 30-row one (goal: 1.2x).
// The reports are synthetic and the same on every run. Prints the best of ROUNDS of each (of
// 30 x ROUNDS commits, in alternating blocks, for the page commit).
// usage: bench_content_report_pages [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/sessions/local_now_ticks.h"
#include "app/ui/motions/motion_controls.h"
#include "kit/app/application.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "kit/window/swindow.h"
#include "platform/win/window.h"

const KitResourceBundle* content_host_fixture();
const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
namespace content = sarnovel::content;
namespace sessions = sarnovel::sessions;
using content::UiPage;
using content::UiPageState;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kLargeEntries = 200'000;
constexpr uint64_t kJunkRows = 200'000;

int Fail(const char* step) {
  std::fprintf(stderr, "failed: %s\n", step);
  return 1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class AttrWindow : public SOUI::SWindow {
  SOUI_CLASS_NAME_EX(AttrWindow, SOUI::SWindow, u"attrwindow", SOUI::Window)
};

class BenchWindow : public SOUI::SHostWnd {
 public:
  explicit BenchWindow(content::SarnovelContentHost* host) : SOUI::SHostWnd(u"LAYOUT:host_main"), host_(host) {}

 protected:
  bool ProcessWindowMessage(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam,
                            pw::LRESULT& result) override {
    if (msg == content::WM_CONTENT_UI_TASKS) {
      host_->DrainUiTasks();
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  content::SarnovelContentHost* host_;
};

std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Types, sizes from 50 MiB to about 5 GiB and ages from today to three years back, spread by a
// fixed linear congruential sequence.
std::vector<sessions::LargeReportEntry> LargeEntries(uint64_t n) {
  static const char16_t* kTypes[] = {u"压缩包", u"文档", u"图片", u"媒体文件", u"其他"};
  static const char* kExt[] = {".zip", ".pdf", ".png", ".mkv", ".bin"};
  const uint64_t now = sessions::LocalNowTicks();
  constexpr uint64_t kDay = 864'000'000'000ull;
  std::vector<sessions::LargeReportEntry> entries;
  entries.reserve(n);
  uint64_t x = 12345;
  for (uint64_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t t = (x >> 33) % 5;
    sessions::LargeReportEntry e;
    e.item.id = i + 1;
    e.item.name = Text("file-" + std::to_string((x >> 20) % 1'000'000) + "-" + std::to_string(i) + kExt[t]);
    e.item.path = u"/bench/large/" + e.item.name;
    e.item.size = (50ull << 20) + (x >> 24) % (5ull << 30);
    e.item.size_text = content::FormatByteSize(e.item.size);
    e.type_text = kTypes[t];
    e.modified_ticks = now - ((x >> 40) % 1100) * kDay;
    entries.push_back(std::move(e));
  }
  return entries;
}

// `items` files in groups of `per_group`; the tree shows its groups collapsed, so both sizes
// fill the list's rows on screen.
std::vector<sessions::ReportGroup> JunkGroups(uint64_t items, uint64_t per_group) {
  std::vector<sessions::ReportGroup> groups;
  for (uint64_t n = 0; n < items; ++n) {
    if (n % per_group == 0) {
      groups.emplace_back();
      groups.back().id = 1'000'000'000 + n / per_group;
      groups.back().name = Text("group " + std::to_string(n / per_group));
      groups.back().icon_id = 3;
    }
    sessions::ReportItem item;
    item.id = n + 1;
    item.path = Text("/bench/junk/group-" + std::to_string(n / per_group) + "/file-" + std::to_string(n) + ".tmp");
    item.name = item.path.substr(item.path.rfind(u'/') + 1);
    item.size = (n % 977 + 1) * 4096;
    item.size_text = content::FormatByteSize(item.size);
    item.checked = n % 3 != 0;
    groups.back().items.push_back(std::move(item));
  }
  for (auto& g : groups) g.RecomputeTotals();
  return groups;
}

content::UiPageStateMachine At(UiPage page, UiPageState state) {
  content::UiPageStateMachine m;
  m.current = page;
  m.states[size_t(page)] = state;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
  SOUI::SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  SOUI::SApplication app(render.get(), nullptr, u"ReportPagesBench");
  app.TplRegisterFactory<AttrWindow>();
  SOUI::RegisterReportCheckControls(app);
  SOUI::RegisterMotionControls(app);
  auto fixture = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  fixture->Init(content_host_fixture());
  app.AddResProvider(fixture.get());
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  program->Init(brevalo_ui_bundle());
  app.AddResProvider(program.get(), nullptr);
  SOUI::SSkinPool skins;
  {
    SOUI::SXmlDoc doc;
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SOUI::SNamedColor colors;
      colors.Init(doc.root());
      SOUI::SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins.LoadSkins(doc.root());
  }
  SOUI::SSkinPoolMgr::Get().PushSkinPool(&skins);

  auto made = std::make_unique<sarnovel::content::SarnovelContentHostImpl>(sarnovel::SystemEnvironment());
  auto& impl = *made;
  auto host = std::make_unique<content::SarnovelContentHost>(std::move(made));
  BenchWindow window(host.get());
  if (!window.Create(nullptr, 0, 0, 1000, 620)) return Fail("window");
  pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
  if (!host->Attach(&window, window.GetRoot()) || !host->EnableModulePages()) return Fail("host");
  auto& views = *static_cast<content::ReportViews*>(impl.report_pages().binder());
  impl.BindReportHandlers();

  // --- the large-file report
  content::BuildResult large;
  large.module = UiPage::Large;
  large.large_entries = LargeEntries(kLargeEntries);
  views.ReplaceReport(large);
  if (!impl.CommitPageState(At(UiPage::Large, UiPageState::Report))) return Fail("large page");
  window.UpdateNow();

  // Filter changes cycle through a type, all, a size class, an age and back to all.
  const int kFilters[] = {2, 0, 7, 11, 0};
  double best_filter = 1e300, best_query = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int code : kFilters) {
      impl.SetLargeFileFilter(code);
      window.UpdateNow();
    }
    const double filter_ms = Ms(Clock::now() - start);

    best_filter = std::min(best_filter, filter_ms);
    sessions::LargeReportModel& model = views.mutable_large_model();
    const auto peer = Clock::now();
    size_t listed = 0;
    for (int code : kFilters) {
      model.filter = code;
      listed += model.FilteredSorted(sessions::LocalNowTicks()).size();
    }
    const double query_ms = Ms(Clock::now() - peer);
    best_query = std::min(best_query, query_ms);
    if (listed == 0) return Fail("filters");
    // Where the difference goes: the same queries with the list adapter's rows replaced.
    const auto replace = Clock::now();
    for (int code : kFilters) {
      model.filter = code;
      views.large()->SetEntries(model.FilteredSorted(sessions::LocalNowTicks()));
    }
    std::printf("  round %d: filter changes %.1f ms, FilteredSorted %.1f ms, FilteredSorted + rows replaced %.1f ms\n",
                r, filter_ms, query_ms, Ms(Clock::now() - replace));
    impl.SetLargeFileFilter(0);
  }
  std::printf("filter change (%zu filters, %llu entries): %.1f ms; FilteredSorted alone: %.1f ms; ratio %.2f\n",
              std::size(kFilters), static_cast<unsigned long long>(kLargeEntries), best_filter, best_query,
              best_filter / best_query);

  // A check click: the first listed row's box, toggled.
  double best_click = 1e300, best_summary = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const bool checked = !views.large()->items()[0].checked;
    const auto start = Clock::now();
    if (!views.large()->SetItemChecked(0, checked)) return Fail("check");
    window.UpdateNow();
    best_click = std::min(best_click, Ms(Clock::now() - start));
    const auto peer = Clock::now();
    const sessions::LargeReportSummary summary = views.large_model().Summarize(sessions::LocalNowTicks());
    best_summary = std::min(best_summary, Ms(Clock::now() - peer));
    if (summary[0] == 0) return Fail("summary");
  }
  std::printf("check click: %.1f ms; Summarize alone: %.1f ms; ratio %.2f\n", best_click, best_summary,
              best_click / best_summary);

  // --- committing the junk Report page, large against small
  // A commit takes about a millisecond, so one sample is at the mercy of the machine's other
  // work: each size is committed many times, in blocks that alternate between the two reports
  // so that both see the same load, and the best of each is kept.
  // 200,000 rows: 1,980 groups of 100 files; 30 rows: 15 groups of one file.
  const std::vector<sessions::ReportGroup> big_groups = JunkGroups(kJunkRows / 101 * 100, 100);
  const std::vector<sessions::ReportGroup> small_groups = JunkGroups(15, 1);
  auto commit = [&](const std::vector<sessions::ReportGroup>& groups, double& best) {
    content::BuildResult junk;
    junk.module = UiPage::Junk;
    junk.junk_tree = std::make_unique<sarnovel::report::ReportTreeModel>(groups);
    views.ReplaceReport(junk);
    impl.BindReportHandlers();
    for (int r = 0; r < rounds * 10; ++r) {
      if (!impl.CommitPageState(At(UiPage::Junk, UiPageState::Start))) return false;
      window.UpdateNow();
      const auto start = Clock::now();
      if (!impl.CommitPageState(At(UiPage::Junk, UiPageState::Report))) return false;
      window.UpdateNow();
      best = std::min(best, Ms(Clock::now() - start));
    }
    return true;
  };
  double big = 1e300, small = 1e300;
  for (int block = 0; block < 3; ++block) {
    if (!commit(big_groups, big) || !commit(small_groups, small)) return Fail("junk page");
  }
  std::printf("junk Report page commit: %llu rows %.2f ms; 30 rows %.2f ms; ratio %.2f\n",
              static_cast<unsigned long long>(kJunkRows / 101 * 101), big, small, big / small);

  host.reset();
  SOUI::SSkinPoolMgr::Get().PopSkinPool(&skins);
  return 0;
}
