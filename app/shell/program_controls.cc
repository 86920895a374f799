/*
 * Makes the program's own controls and named values known to the kit before any layout needs them.
 * A table of factories is built in a fixed order and handed to the factory manager, with the
 * caller's hook run just before the web view's entry. Separately, the colour and string documents
 * are loaded, the strings pruned of over-long names, and both merged into the current UI
 * definition.
 */
#include "app/shell/program_controls.h"

#include <memory>
#include <vector>

#include "app/shell/tray_icon.h"
#include "app/ui/dialogs/ctrl_part.h"
#include "app/ui/images/image_wnd_ex.h"
#include "app/ui/images/qr_code.h"
#include "app/ui/images/stars_rating.h"
#include "app/ui/lists/header_ctrl_ex.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "app/ui/menu/smenuex2.h"
#include "app/ui/motions/ctrl_icon_ex.h"
#include "app/ui/motions/loading_wait.h"
#include "app/ui/motions/report_check_controls.h"
#include "app/ui/motions/result_motion.h"
#include "app/ui/motions/scan_motion.h"
#include "app/ui/web/swke_webkit.h"
#include "kit/control/animate_img.h"
#include "kit/core/xml_doc.h"
#include "kit/res/ui_def.h"
#include "kit/skin/more_skins.h"
#include "kit/values/named_value.h"

namespace sarnovel::shell {
namespace {

using SOUI::IObjectFactory;
using SOUI::TplSObjectFactory;

// A factory whose base class name is not the kit class the control derives from: layouts and
// class defaults treat the list as a "div" and the GIF player as a plain "window".
template <class T, const char16_t* kBase>
class RebasedFactory : public TplSObjectFactory<T> {
 public:
  SOUI::SStringW BaseClassName() const override { return kBase; }
  // A copy is again a RebasedFactory, so it reports the same kBase as the one it was made from.
  std::unique_ptr<IObjectFactory> Clone() const override { return std::make_unique<RebasedFactory>(); }
};

// Named arrays rather than literals, because a string literal cannot be a template argument.
constexpr char16_t kDiv[] = u"div";
constexpr char16_t kWindow[] = u"window";

template <class F>
void Add(std::vector<std::unique_ptr<IObjectFactory>>* table) {
  table->push_back(std::make_unique<F>());
}

// The registration table, in its fixed order.
std::vector<std::unique_ptr<IObjectFactory>> ProgramFactories() {
  using namespace SOUI;
  // Positions matter: RegisterProgramControls splits this table by index, so an entry added or
  // moved before SReportCheckGlyph means changing its constants too.
  std::vector<std::unique_ptr<IObjectFactory>> t;
  Add<RebasedFactory<SMCListViewEx, kDiv>>(&t);
  Add<TplSObjectFactory<SHeaderCtrlEx>>(&t);
  Add<TplSObjectFactory<SCtrlPart>>(&t);
  Add<TplSObjectFactory<SCaptionEx>>(&t);
  Add<TplSObjectFactory<SQrCode>>(&t);
  Add<TplSObjectFactory<SWkeWebkit>>(&t);
  Add<TplSObjectFactory<SShellNotifyIcon>>(&t);
  Add<TplSObjectFactory<SImageWndEx>>(&t);
  Add<TplSObjectFactory<SCtrlIConEx>>(&t);
  Add<RebasedFactory<SGifPlayer, kWindow>>(&t);
  Add<TplSObjectFactory<SSkinGif>>(&t);
  Add<TplSObjectFactory<SStarsRating>>(&t);
  Add<TplSObjectFactory<SMenuExRoot2>>(&t);
  Add<TplSObjectFactory<SMenuExItem2>>(&t);
  Add<TplSObjectFactory<SReportCheckGlyph>>(&t);
  Add<TplSObjectFactory<SReportCheckHit>>(&t);
  Add<TplSObjectFactory<SReportTreeToggle>>(&t);
  Add<TplSObjectFactory<SScanMotion>>(&t);
  Add<TplSObjectFactory<SResultMotion>>(&t);
  Add<TplSObjectFactory<SLoadingWait>>(&t);
  return t;
}

// Element names this long cannot be table names (49 units and the terminator).
constexpr size_t kPrunedNameUnits = 50;

// Looks at direct children only and edits the loaded document in place. A name of 49 units stays,
// one of 50 goes.
void PruneLongNames(pugi::xml_node strings) {
  for (pugi::xml_node child = strings.first_child(); child;) {
    // Taken before the removal, since remove_child destroys the node and its sibling link with it.
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element && SOUI::NodeName16(child).size() >= kPrunedNameUnits) {
      strings.remove_child(child);
    }
    child = next;
  }
}

}  // namespace

void RegisterProgramControls(SOUI::SObjectFactoryMgr& mgr, const std::function<void()>& before_web_view) {
  const auto table = ProgramFactories();
  // Zero-based places in ProgramFactories: 5 is SWkeWebkit, after the five entries 0 to 4, and 14
  // is SReportCheckGlyph.
  constexpr size_t kWebView = 5, kReportControls = 14;
  for (size_t i = 0; i < kWebView; ++i) mgr.RegisterFactory(*table[i]);
  // Runs at most once, and an empty function is skipped. RunApplication starts the web engine
  // here.
  if (before_web_view) before_web_view();
  for (size_t i = kWebView; i < table.size(); ++i) mgr.RegisterFactory(*table[i]);
  // Registered twice over the years; the manager refuses the repeats.
  for (size_t i = kReportControls; i < table.size(); ++i) mgr.RegisterFactory(*table[i]);
}

// A document that does not load, or lacks its root element, is skipped without a word, and the
// other is still merged.
void LoadProgramNamedValues(const SOUI::SApplication& app) {
  SOUI::SUiDefInfo* uidef = SOUI::SUiDef::Get().GetUiDef();
  SOUI::SXmlDoc colors_doc;
  if (app.LoadXmlDocment(&colors_doc, u"values:sarnovel_color")) {
    if (pugi::xml_node node = colors_doc.doc().child("color")) {
      SOUI::SNamedColor colors;
      colors.Init(node);
      uidef->NamedColors().Merge(colors);
    }
  }
  SOUI::SXmlDoc strings_doc;
  if (app.LoadXmlDocment(&strings_doc, u"values:sarnovel_string")) {
    if (pugi::xml_node node = strings_doc.doc().child("string")) {
      // Must come before Init, which reads the names from this same node.
      PruneLongNames(node);
      SOUI::SNamedString strings;
      strings.Init(node);
      uidef->NamedStrings().Merge(strings);
    }
  }
}

}  // namespace sarnovel::shell
