// The application object and the component loader.
//
// One SApplication per process, created by the program on its UI thread before any window;
// kit code below it reaches it as KitServices() (kit/core/kit_services.h), programs with
// getSingletonPtr(); both are null before it exists and after it is destroyed. It is the
// factory manager (program classes register here) and the resource provider list, and holds
// the render factory, the translator and the named-id table.
#pragma once

#include <memory>

#include "platform/win/message_loop.h"

#include "kit/core/kit_services.h"
#include "kit/core/object_factory.h"
#include "kit/render/render_types.h"
#include "kit/res/named_id.h"
#include "kit/res/res_provider_mgr.h"
#include "kit/res/skin_pool.h"
#include "kit/translator/translator.h"

namespace SOUI {

class SApplication : public SObjectFactoryMgr, public SResProviderMgr, public IKitServices {
 public:
  // `render` may not be null. `host_class` names the window class of host windows.
  SApplication(IRenderFactory* render, HINSTANCE module, const char16_t* host_class = u"SOUIHOST");
  ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  static SApplication* getSingletonPtr();

  // Runs the message loop of this thread until WM_QUIT (posted to the thread or to any window)
  // and returns its wParam. `main` becomes GetMainWnd() while it runs.
  int Run(HWND main);
  HWND GetMainWnd() const { return main_; }
  // The loop Run runs (exists from construction, so hosts can add their filters early).
  sarnovel::platform::MessageLoop* GetMsgLoop() override { return main_loop_.get(); }
  HINSTANCE GetModule() const { return module_; }
  const SStringW& GetHostClassName() const override { return host_class_; }

  IRenderFactory* GetRenderFactory() const override { return render_.get(); }
  void SetTranslator(ITranslatorMgr* translator);  // null allowed
  ITranslatorMgr* GetTranslator() const override { return translator_.get(); }
  // The translation of `source` in `context`; the source itself without a translator.
  SStringW tr(std::u16string_view source, std::u16string_view context) const override;

  // The named-id table (copied); false for a null table or a negative count.
  bool InitXmlNamedID(const KitNamedId* table, int count, bool sorted);
  int Name2ID(std::u16string_view name) const override { return named_ids_.Name2ID(name); }
  SStringW ID2Name(int id) const { return named_ids_.ID2Name(id); }

  // "TYPE:name" through the provider list (newest first).
  bool LoadXmlDocment(SXmlDoc* doc, std::u16string_view res_id) const override;
  // An image "TYPE:name" decoded by the render factory's decoder; null when absent, not an
  // image, or without a decoder.
  CAutoRefPtr<IBitmap> LoadImage2(std::u16string_view res_id) const override;
  // An icon "NAME:n" of type ICON: the entry nearest at or above n (else the largest), n × n.
  CAutoRefPtr<IBitmap> LoadIcon2(std::u16string_view res_id) const override;

  // The kit's system definitions of a provider: XML:SYS_XML_SKIN into the system skin pool,
  // XML:SYS_XML_EDITMENU and XML:SYS_XML_MSGBOX kept for the edit menu and message box.
  // Returns how many of the three were found (0 for a null provider).
  int LoadSystemNamedResource(IResProvider* provider);
  SSkinPool& SystemSkins() { return system_skins_; }
  pugi::xml_node EditMenuTemplate() const { return edit_menu_.root(); }
  pugi::xml_node MessageBoxTemplate() const { return msgbox_.root(); }

  // Skins and styles through the pushed pools, then the UI definition, then the system skins.
  ISkinObj* GetSkin(std::u16string_view name) const override;
  pugi::xml_node GetStyle(std::u16string_view name) const override;

  std::unique_ptr<SObject> CreateObject(std::u16string_view class_name, int type) const override {
    return SObjectFactoryMgr::CreateObject(class_name, type);
  }
  bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const override {
    return SResProviderMgr::GetRawBuffer(type, name, out);
  }
  void FontsChanged() override;

 private:
  CAutoRefPtr<IRenderFactory> render_;
  CAutoRefPtr<ITranslatorMgr> translator_;
  HINSTANCE module_;
  SStringW host_class_;
  HWND main_ = nullptr;
  std::unique_ptr<sarnovel::platform::MessageLoop> main_loop_;
  SNamedIdTable named_ids_;
  SSkinPool system_skins_;
  SXmlDoc edit_menu_, msgbox_;
};

// Components of the design's loadable modules, linked in and made by module file name:
// "render-skia.dll" (render factory), "<decoder>.dll" (image decoder, "imgdecoder-gdip" by
// default) and "translator.dll" (translator manager). Tests may mark a module missing; a
// missing module yields null, as a module that cannot be loaded does.
class SComMgr {
 public:
  explicit SComMgr(std::u16string_view image_decoder = u"imgdecoder-gdip");
  CAutoRefPtr<IRenderFactory> CreateRender_Skia() const;
  CAutoRefPtr<IImgDecoderFactory> CreateImgDecoder() const;
  CAutoRefPtr<ITranslatorMgr> CreateTranslator() const;
  // Null for an unknown or missing module.
  CAutoRefPtr<IObjRef> CreateInstance(std::u16string_view module) const;

  static void SetModuleMissingForTesting(std::u16string_view module, bool missing);

 private:
  SStringW image_decoder_;
};

}  // namespace SOUI
