// snreport --mode dup --view: the duplicate page's two views and the sort popup.
#include <cstdio>
#include <map>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/report/duplicate_report_adapter.h"
#include "app/report/report_row_binding.h"
#include "app/report/sort_popup_controller.h"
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
#include "kit/view/streeview.h"
#include "kit/x11/display_backend.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"
#include "tools/common/printable.h"
#include "tools/snreport/report_view.h"

// Declared at global scope on purpose: inside sarnovel::tools the same line would name a different
// function and the link would fail.
const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::tools {

namespace {

namespace pw = platform;
using namespace SOUI;

// Closes on Ctrl+W; a press anywhere first asks the sort popup whether it falls outside it.
class DuplicateWindow : public SHostWnd {
 public:
  // Not owned. RunDuplicateView points it at a local popup and sets it back to null once the
  // window has closed; while it is null, presses skip the popup.
  report::NativeSortPopupController* popup = nullptr;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_CHAR && wparam == 23) {  // Ctrl+W
      // Posted rather than sent, so the close is handled after this handler has returned and not
      // in the middle of it.
      pw::PostMessageW(hwnd, pw::WM_CLOSE, 0, 0);
      result = 0;
      return true;
    }
    // The press is not swallowed: it goes on to the base class below, so the control under the
    // pointer still receives it.
    if (msg == pw::WM_LBUTTONDOWN && popup)
      popup->HandleOutsideClick({pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)});
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
  // The quit message ends the loop that ShowOrSnapshot runs through app.Run; without it the tool
  // would stay running after its window is gone.
  void OnFinalMessage(HWND) override { pw::PostQuitMessage(0); }
};

// The names here are the ones RunDuplicateView looks up, so rename both together. The tree starts
// at 41 and is 300 high, ending at 341; the member list starts at 345 and fills the rest.
constexpr char16_t kLayout[] =
    u"<root colorBkgnd=\"#FFFFFF\"><report_check_hit name=\"report_select_all\" pos=\"20,8,@25,@25\" cursor=\"hand\">"
    u"<report_check_glyph name=\"report_select_all_icon\" pos=\"4,4,@16,@16\"/></report_check_hit>"
    u"<button name=\"button_sort\" pos=\"-120,6,-16,@30\" text=\"排序\" colorBkgnd=\"#E5E7EB\"/>"
    u"<treeview name=\"report_duplicate_tree\" pos=\"0,41,-0,@300\"><template itemHeight=\"48\"/></treeview>"
    u"<listview name=\"report_duplicate_members\" pos=\"0,345,-0,-0\"><template itemHeight=\"48\"/></listview>"
    u"</root>";

// Gives the same words as the --sort option for the "sorted" line; a key other than Name prints as
// "size".
const char* KeyName(report::ReportSortKey key) { return key == report::ReportSortKey::Name ? "name" : "size"; }

}  // namespace

// Makes groups of 2, 3, 4 and 5 copies in turn until the row count is used up, so the last group
// may be cut short: 3 rows give file-0.dat two copies and file-1.dat one. Zero rows give no
// groups.
std::vector<sessions::DuplicateReportGroup> SyntheticDuplicateGroups(uint64_t rows) {
  std::vector<sessions::DuplicateReportGroup> groups;
  uint64_t n = 0;
  for (uint64_t g = 0; n < rows; ++g) {
    sessions::DuplicateReportGroup group;
    group.id = g + 1;
    group.name = platform::Utf8ToUtf16Lossless("file-" + std::to_string(g) + ".dat");
    group.icon_id = sessions::kFileIcon;
    group.expanded = false;
    // All copies in a group share one size, from 4096 up to 977 * 4096 bytes before it repeats.
    // Group 0 has two copies of 4096, so its total below is 8192.
    const uint64_t size = (g % 977 + 1) * 4096;
    for (uint64_t c = 0; c < 2 + g % 4 && n < rows; ++c, ++n) {
      sessions::ReportItem item;
      // Ids start at 1 because 0 is left out of the checked output, which prints id - 1: the first
      // copy comes out as row 0.
      item.id = n + 1;
      item.path = platform::Utf8ToUtf16Lossless("/synthetic/copy-" + std::to_string(c) + "/" +
                                                platform::Utf16ToUtf8Lossless(group.name));
      item.name = group.name;
      item.size = size;
      item.size_text = sessions::FormatReportSize(size);
      item.icon_id = sessions::kFileIcon;
      group.items.push_back(std::move(item));
    }
    group.size = size * group.items.size();
    group.size_text = sessions::FormatReportSize(group.size);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Returns 2 when the adapter cannot be made, 1 when the window cannot, and otherwise the code from
// ShowOrSnapshot.
int RunDuplicateView(std::vector<sessions::DuplicateReportGroup> groups, const ReportViewOptions& options,
                     const Environment& env) {
  SetDefaultUnit(LayoutUnit::dp);
  std::string error;
  // Made before any interface object, so a failure can return with nothing to undo. It also
  // outlives the window, which is why its callback is cleared near the end.
  auto adapter = report::DuplicateReportAdapter::Create(std::move(groups), options.language, env, &error);
  if (!adapter) {
    std::fprintf(stderr, "snreport: %s\n", Printable(error).c_str());
    return 2;
  }
  // No change callback is set yet, so the header glyph learns of this only from the first
  // refresh_all call further down.
  if (options.check_all) adapter->SetAllChecked(true);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"SnReportHost");
    auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    app.AddResProvider(provider.get(), nullptr);
    RegisterReportCheckControls(app);
    SXmlDoc doc;
    // One document is reused for the three loads. A table that does not load is skipped and the
    // view still opens.
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SNamedColor colors;
      colors.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_string")) {
      SNamedString strings;
      strings.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedStrings().Merge(strings);
    }
    SSkinPool skins;
    if (app.LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins.LoadSkins(doc.root());
    // The pool is a local, registered by address: it has to stay pushed while the window exists
    // and be popped before it goes out of scope.
    SSkinPoolMgr::Get().PushSkinPool(&skins);
    const bool headless = !options.snapshot.empty();
    if (!headless) InstallDisplayBackend();
    {
      // Declared before the window, so it is destroyed after it and the window's pointer to it
      // never outlives it.
      report::NativeSortPopupController popup({{report::kSortPopupBySize, u"Size"},
                                               {report::kSortPopupByName, u"Name"},
                                               {report::kSortPopupAscending, u"Ascending"},
                                               {report::kSortPopupDescending, u"Descending"}});
      DuplicateWindow window;
      window.popup = &popup;
      if (!window.Create(nullptr, 0, 0, 1000, 700)) return 1;
      // A snapshot keeps the default scale, so its picture does not depend on the display.
      if (!headless) window.SetScale(DisplayScale());
      // The children must exist before the lookups below, whose pointers the handlers keep using.
      window.GetRoot()->CreateChildren(std::u16string_view(kLayout));
      auto* tree = window.FindChildByName2<STreeView>(u"report_duplicate_tree");
      auto* select_icon = window.FindChildByName(u"report_select_all_icon");
      auto refresh_all = [&] {
        select_icon->SetAttribute(u"state", report::ReportCheckStateText(static_cast<int>(adapter->GetCheckState())));
      };
      adapter->SetChangeCallback([&](const report::ReportCommandEvent&) { refresh_all(); });
      // The 2 goes with the pair of duplicate adapters, as 0 and 1 go with the junk and large ones
      // in RunReportView: one feeds the tree of groups, the other the member list.
      report::BindReportAdapters(window.GetRoot(), 2, nullptr, adapter.get(), adapter->member_adapter(), nullptr);
      tree->SubscribeEvent(EVT_TREEVIEW_SELCHANGED, [&](EventArgs* e) {
        return adapter->SelectGroup(static_cast<EventTVSelChanged*>(e)->hNewSel);
      });
      window.FindChildByName(u"report_select_all")->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        // A partly checked report becomes fully checked; only a fully checked one is cleared.
        adapter->SetAllChecked(adapter->GetCheckState() != sessions::kChecked);
        refresh_all();
        return true;
      });
      // As the content host does: re-sort with the popup's choice and select the same group.
      popup.SetCommandHandler([&](const report::ReportCommandEvent&) {
        adapter->Sort(popup.sort_key(), popup.descending());
        // The tree item is asked for after the sort, so that it matches the new order.
        tree->SetSel(adapter->SelectedTreeItem(), false);
        // Holds an index into the groups, not an id, and may be empty; the line then ends in
        // "none" in place of the group's id.
        const auto selected = adapter->group_set().selected_group();
        Say(std::string("sorted ") + KeyName(popup.sort_key()) + (popup.descending() ? " descending " : " ascending ") +
            (selected ? std::to_string(adapter->group_set().groups()[*selected].id) : "none"));
      });
      window.FindChildByName(u"button_sort")->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        // The button toggles: Open runs only when Close found nothing to close.
        if (!popup.Close()) popup.Open(window.GetRoot());
        return true;
      });
      refresh_all();
      Say("groups " + std::to_string(adapter->group_set().groups().size()));
      pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
      window.UpdateNow();
      code = ShowOrSnapshot(window, app, options.snapshot);
      // The window is already destroyed here, so the popup lets go of it first. The loop below
      // reads the adapter alone.
      popup.Detach();
      window.popup = nullptr;
      // The engine row ids (item id - 1) of the checked copies, with size and path.
      for (const sessions::ReportGroup& g : adapter->group_set().groups())
        for (const sessions::ReportItem& i : g.items)
          if (i.enabled && i.checked && i.id != 0)
            Say("checked " + std::to_string(i.id - 1) + " " + std::to_string(i.size) + " " + Printable(i.path));
      // The callback captures locals of this block by reference, while the adapter lives until the
      // function returns.
      adapter->SetChangeCallback({});
    }
    SSkinPoolMgr::Get().PopSkinPool(&skins);
    app.RemoveResProvider(provider.get());
  }
  // Pairs with InstallDisplayBackend above and tests the same condition, as headless is out of
  // scope here.
  if (options.snapshot.empty()) ShutdownDisplayBackend();
  return code;
}

}  // namespace sarnovel::tools
