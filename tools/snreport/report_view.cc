/*
 * Shows a junk or large-file report in a window or draws it into a PNG, and can make up rows to
 * try this without a scan. RunReportView wraps the groups or the entries in the matching adapter,
 * binds it to the list, and prints the checked rows once ShowOrSnapshot returns. The adapter holds
 * the check state; the header glyph is redrawn from it. Resources, skins and the display backend
 * have to be in place before the window is built and go away after it, which the nested blocks
 * ensure. Say and ShowOrSnapshot also serve the duplicate view.
 */
#include "tools/snreport/report_view.h"

#include <cstdio>
#include <map>
#include <string>

#include "app/report/junk_report_adapter.h"
#include "app/report/list_report_adapter.h"
#include "app/report/report_row_binding.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/motions/report_check_controls.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "kit/view/slistview.h"
#include "kit/x11/display_backend.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "tools/common/printable.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::tools {

void Say(const std::string& line) {
  // Flushed line by line because output to a pipe is otherwise held back, and a program driving
  // the window has to see each line while the window is open.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Blocks until the window is done with and leaves it destroyed on both paths, so callers must not
// use its children afterwards. Returns 0 or 1 for a snapshot, or the message loop's code.
int ShowOrSnapshot(SOUI::SHostWnd& window, SOUI::SApplication& app, const std::string& snapshot) {
  namespace pw = platform;
  int code = 0;
  if (!snapshot.empty()) {
    code = kit::test::WritePng(kit::test::Snapshot(window), snapshot) ? 0 : 1;
    pw::DestroyWindow(window.GetHwnd());
    // Handles what destroying the window left in the queue, as no message loop runs on this path.
    kit::test::RunUntilIdle();
  } else {
    // Only moves the window: SWP_NOSIZE makes the two zeros for the size count for nothing.
    pw::SetWindowPos(window.GetHwnd(), nullptr, 40, 40, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    window.UpdateNow();
    SOUI::POINT origin{0, 0};
    pw::ClientToScreen(window.GetHwnd(), &origin);
    // The screen position of the client area's corner lets a driver turn layout positions into
    // screen ones; it is printed before "ready", so it is known by then.
    Say("origin " + std::to_string(origin.x) + " " + std::to_string(origin.y));
    Say("ready");
    code = app.Run(window.GetHwnd());
    // Closing with Ctrl+W has already destroyed the window, but the loop can also end with it
    // still there.
    if (pw::IsWindow(window.GetHwnd())) pw::DestroyWindow(window.GetHwnd());
  }
  return code;
}

namespace {

namespace pw = platform;
using namespace SOUI;

class ViewWindow : public SHostWnd {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_CHAR && wparam == 23) {  // Ctrl+W
      pw::PostMessageW(hwnd, pw::WM_CLOSE, 0, 0);
      result = 0;
      return true;
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
  void OnFinalMessage(HWND) override { pw::PostQuitMessage(0); }
};

// The list's name depends on the mode, and RunReportView uses the same two names to find the list
// for the focus.
std::u16string Layout(bool junk) {
  return std::u16string(
             u"<root colorBkgnd=\"#FFFFFF\"><report_check_hit name=\"report_select_all\" pos=\"32,8,@25,@25\" "
             u"cursor=\"hand\"><report_check_glyph name=\"report_select_all_icon\" pos=\"4,4,@16,@16\"/>"
             u"</report_check_hit><listview name=\"") +
         (junk ? u"report_junk_tree" : u"report_large_list") +
         u"\" pos=\"0,41,-0,-0\"><template itemHeight=\"42\"/></listview></root>";
}

}  // namespace

std::vector<sessions::ReportGroup> SyntheticGroups(uint64_t rows) {
  std::vector<sessions::ReportGroup> groups;
  for (uint64_t n = 0; n < rows; ++n) {
    // True for row 0, so groups.back() is valid from the first row on. 250 rows make three groups,
    // the last with 50.
    if (n % 100 == 0) {
      groups.emplace_back();
      // Group ids start far above the item ids, which reach 10,000,000 at the option's limit, so
      // the two do not meet.
      groups.back().id = 1'000'000'000 + n / 100;
      groups.back().name = platform::Utf8ToUtf16Lossless("group " + std::to_string(n / 100));
      groups.back().icon_id = 3;
    }
    sessions::ReportItem item;
    item.id = n + 1;
    item.path = platform::Utf8ToUtf16Lossless("/synthetic/group-" + std::to_string(n / 100) + "/file-" +
                                              std::to_string(n) + ".tmp");
    item.name = item.path.substr(item.path.rfind(u'/') + 1);
    item.size = (n % 977 + 1) * 4096;
    item.size_text = sessions::FormatReportSize(item.size);
    item.icon_id = sessions::kFileIcon;
    groups.back().items.push_back(std::move(item));
  }
  // Totals come last, as they depend on the items added above.
  for (auto& g : groups) g.RecomputeTotals();
  return groups;
}

std::vector<sessions::LargeReportEntry> SyntheticEntries(uint64_t rows) {
  std::vector<sessions::LargeReportEntry> entries;
  // Flattens the groups into one list and keeps their order. The items can be moved out because
  // the groups are temporary and last until the loop ends.
  for (auto& g : SyntheticGroups(rows))
    for (auto& i : g.items) entries.push_back({std::move(i), u"\u5176\u4ed6", 0});
  return entries;
}

int RunReportView(std::vector<sessions::ReportGroup> groups, std::vector<sessions::LargeReportEntry> entries,
                  const ReportViewOptions& options) {
  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  // What rows were checked, by engine row id, with path and size; read when the window closes.
  std::map<uint64_t, std::pair<std::u16string, uint64_t>> files;
  // Copied before the groups are moved into the adapter. The key is the item id, which is the row
  // id plus one.
  for (const auto& g : groups)
    for (const auto& i : g.items) files[i.id] = {i.path, i.size};
  if (options.expand_all)
    for (auto& g : groups) g.expanded = true;
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"SnReportHost");
    auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    app.AddResProvider(provider.get(), nullptr);
    RegisterReportCheckControls(app);
    SXmlDoc doc;
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SNamedColor colors;
      colors.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    SSkinPool skins;
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins.LoadSkins(doc.root());
    SSkinPoolMgr::Get().PushSkinPool(&skins);
    const bool headless = !options.snapshot.empty();
    if (!headless) InstallDisplayBackend();
    {
      ViewWindow window;
      if (!window.Create(nullptr, 0, 0, 1000, 600)) return 1;
      if (!headless) window.SetScale(DisplayScale());
      window.GetRoot()->CreateChildren(Layout(options.junk));
      auto* select_all = window.FindChildByName(u"report_select_all");
      auto* select_icon = window.FindChildByName(u"report_select_all_icon");
      // Exactly one of the two is set, by options.junk; the handlers below test junk to tell
      // which.
      CAutoRefPtr<report::JunkReportAdapter> junk;
      CAutoRefPtr<report::LargeReportAdapter> large;
      // Takes the adapters by reference, so it can be defined while both are still empty, but must
      // not be called until one is set.
      auto refresh_all = [&] {
        const int state =
            junk ? static_cast<int>(junk->model().CheckState()) : static_cast<int>(large->GetCheckState());
        select_icon->SetAttribute(u"state", report::ReportCheckStateText(state));
      };
      if (options.junk) {
        junk = CAutoRefPtr<report::JunkReportAdapter>::Adopt(new report::JunkReportAdapter(std::move(groups)));
        junk->SetChangeCallback([&](const report::ReportCommandEvent& e) {
          // Opening or closing a group changes the number of rows but no check mark, so it prints
          // the count and leaves the glyph alone.
          if (e.code == report::kReportExpandedCommand || e.code == report::kReportCollapsedCommand)
            Say("rows " + std::to_string(junk->model().RowCount()));
          else
            refresh_all();
        });
        report::BindReportAdapters(window.GetRoot(), 0, nullptr, nullptr, nullptr, junk.get());
        Say("rows " + std::to_string(junk->model().RowCount()));
      } else {
        large = CAutoRefPtr<report::LargeReportAdapter>::Adopt(new report::LargeReportAdapter(std::move(entries)));
        // The entries were moved into the adapter, so their paths and sizes are taken from its
        // items.
        for (const auto& i : large->items()) files[i.id] = {i.path, i.size};
        large->SetCommandHandler([&](const report::ReportCommandEvent&) { refresh_all(); });
        report::BindReportAdapters(window.GetRoot(), 1, large.get(), nullptr, nullptr, nullptr);
        Say("rows " + std::to_string(large->getCount()));
      }
      select_all->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        const bool all =
            junk ? junk->model().CheckState() == sessions::kChecked : large->GetCheckState() == sessions::kChecked;
        if (junk)
          junk->SetAllChecked(!all);
        else
          large->SetAllChecked(!all);
        refresh_all();
        return true;
      });
      refresh_all();
      // The wheel goes to the focus: the rows take it from the start.
      if (SWindow* lv = window.FindChildByName(options.junk ? u"report_junk_tree" : u"report_large_list"))
        window.SetFocus(lv->GetSwnd());
      pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
      window.UpdateNow();
      code = ShowOrSnapshot(window, app, options.snapshot);
      // The engine row ids (item id - 1) of the checked rows, with path and size.
      std::vector<uint64_t> checked;
      if (junk) {
        // These are row ids already; the other branch subtracts one from the item id itself.
        checked = junk->model().CheckedRowIds();
      } else {
        for (const auto& i : large->items())
          if (i.enabled && i.checked && i.id != 0) checked.push_back(i.id - 1);
      }
      for (uint64_t row : checked) {
        // Adds back the one that separates a row from its item id: row 41 is looked up as item 42.
        const auto& [path, size] = files[row + 1];
        Say("checked " + std::to_string(row) + " " + std::to_string(size) + " " + Printable(path));
      }
    }
    // Popped only after the inner block has destroyed the window that draws with these skins.
    SSkinPoolMgr::Get().PopSkinPool(&skins);
    app.RemoveResProvider(provider.get());
  }
  if (options.snapshot.empty()) ShutdownDisplayBackend();
  return code;
}

}  // namespace sarnovel::tools
