// The caption menu (three items and a language item with a sub-menu of twenty languages) built,
// shown with its sub-menu open and painted, then closed: the program's menu beside the kit's
// menu with the same items. Keys posted before tracking open the sub-menu (Up reaches the last
// item, Right opens it); a last message paints both levels and ends the menu.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/ui/menu/smenuex2.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/simple_wnd.h"
#include "kit/popup/smenuex.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

constexpr UINT kFinish = pw::WM_APP + 7;

// The owner: at kFinish it paints the shown levels and ends the menu.
class Owner : public CSimpleWnd {
 public:
  Owner() { Create(u"owner", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE); }
  SHostWnd* levels[2] = {};
  void (*end)(int) = nullptr;

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg != kFinish) return false;
    for (SHostWnd* level : levels) level->UpdateNow();
    end(0);
    result = 0;
    return true;
  }
};

struct Fixture {
  Fixture() {
    SetDefaultUnit(LayoutUnit::dp);
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiBenchHost");
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  Owner owner;
};

Fixture& F() {
  static Fixture f;
  return f;
}

std::string CaptionXml(const char* root, const char* item) {
  const std::string open = std::string("<") + item + " id=\"";
  const std::string close = std::string("</") + item + ">";
  return std::string("<") + root + " itemHeight=\"30\" iconBarWidth=\"0\" textOffset=\"10\">" + open + "1\">Tutorial" +
         close + open + "4\">Check for updates" + close + open + "3\">Feedback" + close + "</" + root + ">";
}

template <class Menu>
void Run(benchmark::State& state, const char* root, const char* item) {
  Fixture& f = F();
  SXmlDoc doc;
  doc.Load(CaptionXml(root, item), "caption menu");
  for (auto _ : state) {
    Menu menu;
    menu.LoadMenu(doc.doc().first_child());
    menu.AppendMenu(MF_POPUP, 50, u"Language");
    auto* sub = menu.GetSubMenu(50);
    for (int i = 0; i < 20; ++i)
      sub->AppendMenu(i == 0 ? MF_CHECKED : MF_STRING, 2000 + i, U16("Language " + std::to_string(i)));
    f.owner.levels[0] = &menu;
    f.owner.levels[1] = sub;
    f.owner.end = &Menu::EndMenu;
    pw::PostMessageW(f.owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
    pw::PostMessageW(f.owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_RIGHT, 0);
    f.owner.PostMessage(kFinish);
    benchmark::DoNotOptimize(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, f.owner.m_hWnd));
  }
}

void BM_CaptionMenu(benchmark::State& state) { Run<SMenuEx2>(state, "menuRoot2", "menuItem2"); }
void BM_KitMenu(benchmark::State& state) { Run<SMenuEx>(state, "menuRoot", "menuItem"); }
BENCHMARK(BM_CaptionMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitMenu)->Unit(benchmark::kMillisecond);

}  // namespace
