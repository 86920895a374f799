// Test support: start-up's resources and values on a fresh application, as the program loads
// them — the program's controls, the system skins, the program's bundle and the maker's module
// with their UI defaults, the named values, the program's skins and the global definitions.
// The test target defines ZTBLL_MODULE (the maker's stand-in) and links the program's bundle.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

#include "app/shell/program_controls.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/core/xml_doc.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::shell::testing {

// The maker's library is never unloaded, as at start-up.
inline void* MakerModule() {
  static void* handle = dlopen(ZTBLL_MODULE, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

class ProgramApplication {
 public:
  // `with_translator`: the application gets the kit's translator before anything loads.
  ProgramApplication(const char16_t* host_class, bool with_translator) {
    SOUI::SComMgr com;
    render_ = com.CreateRender_Skia();
    render_->SetImgDecoderFactory(com.CreateImgDecoder().get());
    app_ = std::make_unique<SOUI::SApplication>(render_.get(), nullptr, host_class);
    if (with_translator) app_->SetTranslator(com.CreateTranslator().get());
    SOUI::SUiDef::Get().SetCurrent(std::make_shared<SOUI::SUiDefInfo>());
    RegisterProgramControls(*app_, nullptr);
    program_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_->Init(brevalo_ui_bundle());
    app_->AddResProvider(program_.get());
    // The system skins' images come through the provider list, so the program's is in first.
    app_->LoadSystemNamedResource(program_.get());
    maker_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    maker_ok_ = MakerModule() && maker_->Init(static_cast<SOUI::HINSTANCE>(MakerModule()));
    if (maker_ok_) app_->AddResProvider(maker_.get());
    LoadProgramNamedValues(*app_);
    SOUI::SXmlDoc skins;
    if (app_->LoadXmlDocment(&skins, u"values:sarnovel_skin")) program_skins_.LoadSkins(skins.doc().child("skin"));
    SOUI::SSkinPoolMgr::Get().PushSkinPool(&program_skins_);
    SOUI::__SetThemeNameV2(u"morvessa", u"morvessa");
    manager_.Load(static_cast<SOUI::HINSTANCE>(MakerModule()));
  }
  ~ProgramApplication() {
    manager_.Release();
    SOUI::__SetThemeNameV2(u"", u"");
    SOUI::SSkinPoolMgr::Get().PopSkinPool(&program_skins_);
    app_->RemoveAll();
    app_.reset();
    SOUI::SUiDef::Get().SetCurrent(std::make_shared<SOUI::SUiDefInfo>());
  }
  ProgramApplication(const ProgramApplication&) = delete;
  ProgramApplication& operator=(const ProgramApplication&) = delete;

 protected:
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render_;
  std::unique_ptr<SOUI::SApplication> app_;
  SOUI::CAutoRefPtr<SOUI::SResProviderPE> program_, maker_;
  bool maker_ok_ = false;
  SOUI::SSkinPool program_skins_;
  SOUI::SSouiResourceManager manager_;
};

}  // namespace sarnovel::shell::testing
