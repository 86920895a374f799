// A kit application for the foundation's kit tests, over a render factory that counts the
// render targets it makes.
#pragma once

#include <memory>

#include "kit/app/application.h"

namespace sarnovel::testing {

// Stands in for the wrapped factory by passing each call on, and adds only the counter. It leaves
// the reference counting to TObjRefImpl, which KitApp puts around it.
class CountingFactoryImpl : public SOUI::IRenderFactory {
 public:
  explicit CountingFactoryImpl(SOUI::CAutoRefPtr<SOUI::IRenderFactory> real) : real_(std::move(real)) {}
  SOUI::CAutoRefPtr<SOUI::IBitmap> CreateBitmap() override { return real_->CreateBitmap(); }
  SOUI::CAutoRefPtr<SOUI::IRenderTarget> CreateRenderTarget(int w, int h) override {
    // Counted before the call is passed on, so a request counts even when the real factory fails
    // to deliver.
    ++targets_made;
    return real_->CreateRenderTarget(w, h);
  }
  SOUI::CAutoRefPtr<SOUI::IRegion> CreateRegion() override { return real_->CreateRegion(); }
  SOUI::CAutoRefPtr<SOUI::IPen> CreatePen(int style, SOUI::COLORREF color, int width) override {
    return real_->CreatePen(style, color, width);
  }
  SOUI::CAutoRefPtr<SOUI::IFont> CreateFont(std::u16string_view descriptor) override {
    return real_->CreateFont(descriptor);
  }
  SOUI::CAutoRefPtr<SOUI::IFont> CreateFont(const SOUI::FontDesc& desc) override { return real_->CreateFont(desc); }
  void SetImgDecoderFactory(SOUI::IImgDecoderFactory* decoder) override { real_->SetImgDecoderFactory(decoder); }
  SOUI::IImgDecoderFactory* GetImgDecoderFactory() const override { return real_->GetImgDecoderFactory(); }
  SOUI::CAutoRefPtr<SOUI::IBitmap> LoadBitmap(std::string_view bytes, int icon_size) override {
    return real_->LoadBitmap(bytes, icon_size);
  }
  int targets_made = 0;

 private:
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> real_;
};

// Keeps an application alive for as long as the object exists. Declare it before the windows and
// bitmaps that need it, so that it is destroyed after them.
class KitApp {
 public:
  KitApp() {
    SOUI::SComMgr com;
    factory_ = SOUI::CAutoRefPtr<SOUI::TObjRefImpl<CountingFactoryImpl>>::Adopt(
        new SOUI::TObjRefImpl<CountingFactoryImpl>(com.CreateRender_Skia()));
    app_ = std::make_unique<SOUI::SApplication>(factory_.get(), nullptr);
  }
  SOUI::IRenderFactory* render() { return factory_.get(); }
  int targets_made() const { return factory_->targets_made; }

 private:
  // Declared before app_ because members are destroyed in reverse order, and the application was
  // built on a pointer to this factory. The concrete type is kept since targets_made is not part
  // of IRenderFactory.
  SOUI::CAutoRefPtr<SOUI::TObjRefImpl<CountingFactoryImpl>> factory_;
  std::unique_ptr<SOUI::SApplication> app_;
};

}  // namespace sarnovel::testing
