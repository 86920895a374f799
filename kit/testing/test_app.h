// A kit application over the linked-in test bundle, for the kit's own tests.
#pragma once

#include "kit/app/application.h"
#include "kit/res/res_provider.h"

// Constructing the fixture creates the render factory, optionally gives it an image decoder,
// builds the application on it, then initialises a resource provider from the bundle before adding
// it.
const KitResourceBundle* kit_test_bundle();

namespace SOUI::testing {

class TestApp {
 public:
  explicit TestApp(bool with_decoder = true) {
    SComMgr com;
    render_ = com.CreateRender_Skia();
    if (with_decoder) {
      auto decoder = com.CreateImgDecoder();
      render_->SetImgDecoderFactory(decoder.get());
    }
    app_ = std::make_unique<SApplication>(render_.get(), nullptr, u"KitTestHost");
    provider_ = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider_->Init(kit_test_bundle());
    app_->AddResProvider(provider_.get());
  }
  SApplication& app() { return *app_; }
  IRenderFactory* render() { return render_.get(); }

 private:
  // Declared before app_, which is built from its raw pointer: members are destroyed in reverse
  // order, so this reference outlasts the application.
  CAutoRefPtr<IRenderFactory> render_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<SResProviderPE> provider_;
};

}  // namespace SOUI::testing
