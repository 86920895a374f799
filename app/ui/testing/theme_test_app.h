// A kit application for the theme tests: a renderer with an image decoder, a translator, and a
// fresh UI definition so what one case loads does not reach the next.
#pragma once

#include <memory>

#include "kit/app/application.h"
#include "kit/res/res_provider.h"
#include "kit/res/ui_def.h"

namespace SOUI::testing {

class ThemeTestApp {
 public:
  explicit ThemeTestApp(bool with_translator = true) {
    SComMgr com;
    render_ = com.CreateRender_Skia();
    auto decoder = com.CreateImgDecoder();
    render_->SetImgDecoderFactory(decoder.get());
    app_ = std::make_unique<SApplication>(render_.get(), nullptr, u"UiThemeTestHost");
    if (with_translator) app_->SetTranslator(com.CreateTranslator().get());
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
  }
  ~ThemeTestApp() {
    for (auto& p : providers_) app_->RemoveResProvider(p.get());
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
  }
  // Adds a bundle reached through its accessor.
  void AddBundle(const KitResourceBundle* bundle) {
    auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(bundle);
    app_->AddResProvider(provider.get(), nullptr);
    providers_.push_back(provider);
  }
  SApplication& app() { return *app_; }

 private:
  CAutoRefPtr<IRenderFactory> render_;
  std::unique_ptr<SApplication> app_;
  std::vector<CAutoRefPtr<SResProviderPE>> providers_;
};

}  // namespace SOUI::testing
