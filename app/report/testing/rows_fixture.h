// What the report row tests share: an application over the program's real bundle with its
// named colours and skins installed as start-up does, the program's controls registered, and a
// shown headless host on demand.
#pragma once

#include <memory>
#include <string>

#include "app/ui/motions/motion_controls.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::testing {

class RowsApp {
 public:
  RowsApp() : old_unit_(SOUI::GetDefaultUnit()) {
    // The default unit is a process-wide setting, so the previous one is saved before this line
    // and put back by the destructor; without that, dp would carry over into later tests.
    SOUI::SetDefaultUnit(SOUI::LayoutUnit::dp);
    app_.AddBundle(brevalo_ui_bundle());
    SOUI::RegisterReportCheckControls(app_.app());
    SOUI::SXmlDoc doc;
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SOUI::SNamedColor colors;
      colors.Init(doc.root());
      SOUI::SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins_.LoadSkins(doc.root());
    // The pool is registered by address, so skins_ has to stay alive until the destructor pops it.
    SOUI::SSkinPoolMgr::Get().PushSkinPool(&skins_);
  }
  ~RowsApp() {
    // The host goes first and the queue is drained while the skin pool and the dp unit are still
    // in place, so neither teardown nor tasks left in the queue run without them.
    host_.reset();
    kit::test::RunUntilIdle();
    SOUI::SSkinPoolMgr::Get().PopSkinPool(&skins_);
    SOUI::SetDefaultUnit(old_unit_);
  }
  SOUI::SHostWnd& Host(const std::string& xml, int w, int h) {
    // Destroying the previous host first means that at most one exists, and that a reference from
    // an earlier call is no longer valid.
    host_.reset();
    host_ = std::make_unique<SOUI::SHostWnd>();
    host_->GetRoot()->CreateChildren(SOUI::U16(xml));
    host_->Create(nullptr, 0, 0, w, h);
    sarnovel::platform::ShowWindow(host_->GetHwnd(), sarnovel::platform::SW_SHOW);
    kit::test::Snapshot(*host_);
    return *host_;
  }
  // Needs an earlier Host call, because host_ is null until then.
  SOUI::SHostWnd& host() { return *host_; }
  SOUI::SApplication& app() { return app_.app(); }

 private:
  SOUI::LayoutUnit old_unit_;
  SOUI::testing::ThemeTestApp app_;
  SOUI::SSkinPool skins_;
  std::unique_ptr<SOUI::SHostWnd> host_;
};

}  // namespace sarnovel::testing
