// What the report-glyph, motion and icon tests share: an application over the program's real
// bundle with its skins pushed as start-up does, the controls registered, a headless host on
// demand, and an environment scope that sets and restores the motion variables and the
// high-contrast flag.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/motions/motion_controls.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "platform/testing/scoped_high_contrast.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace SOUI::testing {

// Sets the motion variables and high contrast for its lifetime and puts back what the caller had,
// so a case passes whatever the environment exported.
class MotionEnv {
 public:
  static constexpr const char* kNames[] = {"SARNOVEL_FORCE_SCAN_MOTION", "SARNOVEL_UI_PROBE",
                                           "SARNOVEL_UI_PROBE_FORCE_MOTION", "SARNOVEL_REDUCE_MOTION"};
  MotionEnv() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(n);
    }
  }
  ~MotionEnv() {
    for (const auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }
  void Set(const char* name, const char* value) { setenv(name, value, 1); }
  void Clear() {
    for (const char* n : kNames) unsetenv(n);
    high_contrast_.Set(false);
  }
  void Reduce() { Set("SARNOVEL_REDUCE_MOTION", "1"); }
  void HighContrast(bool on) { high_contrast_.Set(on); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
  // Off for the scope unless a case turns it on.
  sarnovel::platform::testing::ScopedHighContrast high_contrast_{false};
};

class MotionsApp {
 public:
  MotionsApp() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    app_.AddBundle(brevalo_ui_bundle());
    RegisterReportCheckControls(app_.app());
    RegisterMotionControls(app_.app());
    RegisterIconExControl(app_.app());
    SXmlDoc doc;
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins_loaded_ = skins_.LoadSkins(doc.root());
    SSkinPoolMgr::Get().PushSkinPool(&skins_);
  }
  ~MotionsApp() {
    host_.reset();
    kit::test::RunUntilIdle();
    SSkinPoolMgr::Get().PopSkinPool(&skins_);
    SetDefaultUnit(old_unit_);
  }
  // A shown host of w × h holding the children of `xml` at `scale`.
  SHostWnd& Host(const std::string& xml, int w, int h, int scale = 100) {
    host_.reset();
    host_ = std::make_unique<SHostWnd>();
    host_->GetRoot()->SetScale(scale);
    host_->GetRoot()->CreateChildren(U16(xml));
    host_->Create(nullptr, 0, 0, w, h);
    sarnovel::platform::ShowWindow(host_->GetHwnd(), sarnovel::platform::SW_SHOW);
    kit::test::Snapshot(*host_);
    return *host_;
  }
  template <class T = SWindow>
  T* Find(std::u16string_view name) {
    return host_ ? dynamic_cast<T*>(host_->FindChildByName(name)) : nullptr;
  }
  SHostWnd& host() { return *host_; }
  uint32_t Px(int x, int y) { return kit::test::PixelAt(*host_, x, y); }
  SApplication& app() { return app_.app(); }
  IRenderFactory* render() { return app_.app().GetRenderFactory(); }
  int SkinsLoaded() const { return skins_loaded_; }
  SSkinPool& skins() { return skins_; }

 private:
  LayoutUnit old_unit_;
  ThemeTestApp app_;
  SSkinPool skins_;
  int skins_loaded_ = 0;
  std::unique_ptr<SHostWnd> host_;
};

}  // namespace SOUI::testing
