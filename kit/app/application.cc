/*
 * Ties the kit's process-wide services to the lifetime of one application object and makes the
 * linked-in components by module name. The constructor registers the standard classes and then
 * publishes the object to the UI definition, the global pointer and the kit services; the
 * destructor withdraws it from all three. Resource references are split into two parts, read
 * through the provider list and handed to the render factory for decoding. The component loader
 * asks a shared, locked set of missing names before it creates anything.
 */
#include "kit/app/application.h"

#include <atomic>
#include <set>

#include "kit/app/standard_widgets.h"
#include "kit/core/kit_log.h"
#include "kit/res/ui_def.h"
#include "kit/skin/font_pool.h"
#include "kit/skin/more_skins.h"
#include "platform/os/mutex.h"
#include "platform/win/message_loop.h"

namespace SOUI {
namespace {
// Atomic, so a reader on another thread sees either null or the full pointer. It does not keep the
// application alive.
std::atomic<SApplication*> g_app{nullptr};
}  // namespace

// Registration comes before the object is published, so code that reaches the application through
// the pointers set below finds the standard classes present. A null host_class falls back to
// SOUIHOST.
SApplication::SApplication(IRenderFactory* render, HINSTANCE module, const char16_t* host_class)
    : render_(render),
      module_(module),
      host_class_(host_class ? host_class : u"SOUIHOST"),
      main_loop_(std::make_unique<sarnovel::platform::MessageLoop>()) {
  RegisterStandardWidgets(*this);
  SUiDef::Get().SetFactoryMgr(this);
  g_app = this;
  SetKitServices(this);
}

SApplication::~SApplication() {
  // The clean-up and the font refresh run while the UI definition and the kit services still point
  // here; the pointers are cleared only afterwards.
  RemoveAll();
  SFontPool::Get().UpdateFonts();
  SUiDef::Get().SetFactoryMgr(nullptr);
  SetKitServices(nullptr);
  g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

int SApplication::Run(HWND main) {
  main_ = main;
  const int code = main_loop_->Run();
  main_ = nullptr;
  return code;
}

void SApplication::SetTranslator(ITranslatorMgr* translator) {
  translator_ = CAutoRefPtr<ITranslatorMgr>(translator);
  // The refresh follows the assignment, so fonts are updated with the new translator already in
  // place, or with none after a null.
  SFontPool::Get().UpdateFonts();
}

void SApplication::FontsChanged() { SFontPool::Get().UpdateFonts(); }

SStringW SApplication::tr(std::u16string_view source, std::u16string_view context) const {
  return translator_ ? translator_->tr(source, context) : SStringW(source);
}

bool SApplication::InitXmlNamedID(const KitNamedId* table, int count, bool sorted) {
  // A refused table leaves the ids of an earlier call in force. A non-null table with count 0 is
  // accepted.
  if (!table || count < 0) return false;
  named_ids_.Init(table, count, sorted);
  return true;
}

bool SApplication::LoadXmlDocment(SXmlDoc* doc, std::u16string_view res_id) const {
  return doc && LoadXmlDocument(doc, res_id);
}

CAutoRefPtr<IBitmap> SApplication::LoadImage2(std::u16string_view res_id) const {
  SStringW type, name;
  std::string bytes;
  // "PNG:btn4" splits into type PNG and name btn4. The || chain stops at the first failure, so
  // nothing is decoded unless the bytes were found.
  if (!SplitResId(res_id, &type, &name) || !GetRawBuffer(type, name, &bytes)) return {};
  return render_->LoadBitmap(bytes);
}

CAutoRefPtr<IBitmap> SApplication::LoadIcon2(std::u16string_view res_id) const {
  SStringW name, size_text;
  std::string bytes;
  // Here the part before the colon is the name and the part after it the size: "ICON_LOGO:16"
  // gives ICON_LOGO and 16, and the type is fixed to ICON.
  if (!SplitResId(res_id, &name, &size_text)) return {};
  auto size = ParseInt(size_text);
  // Sizes from 1 to 1024 pass. The range is tested before the resource is read, which also bounds
  // the bitmap requested below.
  if (!size || *size <= 0 || *size > 1024 || !GetRawBuffer(u"ICON", name, &bytes)) return {};
  return render_->LoadBitmap(bytes, *size);
}

int SApplication::LoadSystemNamedResource(IResProvider* provider) {
  if (!provider) return 0;
  int found = 0;
  SXmlDoc skins;
  if (LoadXmlFromProvider(*provider, &skins, u"XML", u"SYS_XML_SKIN")) {
    pugi::xml_node node = skins.doc().child("skin");
    // Without a top-level skin element the document's root is taken as the list of skins.
    system_skins_.LoadSkins(node ? node : skins.root());
    ++found;
  }
  // Each document is tried on its own, so a provider lacking one still delivers the others and the
  // count tells how many came.
  if (LoadXmlFromProvider(*provider, &edit_menu_, u"XML", u"SYS_XML_EDITMENU")) ++found;
  if (LoadXmlFromProvider(*provider, &msgbox_, u"XML", u"SYS_XML_MSGBOX")) ++found;
  return found;
}

// The first match wins: a skin from the pools hides a system skin of the same name, and the
// built-in ones are only the last resort.
ISkinObj* SApplication::GetSkin(std::u16string_view name) const {
  if (ISkinObj* s = SSkinPoolMgr::Get().GetSkin(name)) return s;
  if (ISkinObj* s = system_skins_.GetSkin(name)) return s;
  return GetBuiltinSystemSkin(name);
}

pugi::xml_node SApplication::GetStyle(std::u16string_view name) const { return SStylePoolMgr::Get().GetStyle(name); }

namespace {
struct MissingModules {
  sarnovel::platform::Mutex mu;
  std::set<SStringW> names GUARDED_BY(mu);
};
// Built on first use, so it is ready whichever caller comes first, and shared by all SComMgr
// objects.
MissingModules& Missing() {
  static MissingModules missing;
  return missing;
}
bool IsMissing(std::u16string_view module) {
  MissingModules& missing = Missing();
  sarnovel::platform::MutexLock lock(missing.mu);
  // Names are stored and looked up in lower case, which makes the marks independent of the
  // caller's spelling.
  return missing.names.count(AsciiLower(module)) > 0;
}
}  // namespace

SComMgr::SComMgr(std::u16string_view image_decoder) : image_decoder_(image_decoder) {}

// The mark is process-wide and outlives the SComMgr it was meant for, so a test that sets it has
// to clear it again.
void SComMgr::SetModuleMissingForTesting(std::u16string_view module, bool missing) {
  MissingModules& modules = Missing();
  sarnovel::platform::MutexLock lock(modules.mu);
  if (missing) {
    modules.names.insert(AsciiLower(module));
  } else {
    modules.names.erase(AsciiLower(module));
  }
}

CAutoRefPtr<IObjRef> SComMgr::CreateInstance(std::u16string_view module) const {
  // The mark is checked before the names, since the components are linked in and would otherwise
  // still be created.
  if (IsMissing(module)) return {};
  if (EqualsNoCase(module, u"render-skia.dll")) return CreateRenderFactory();
  if (EqualsNoCase(module, image_decoder_ + u".dll")) return CreateImgDecoderFactory();
  if (EqualsNoCase(module, u"translator.dll")) return CreateTranslatorMgr();
  return {};
}

CAutoRefPtr<IRenderFactory> SComMgr::CreateRender_Skia() const {
  if (IsMissing(u"render-skia.dll")) return {};
  return CreateRenderFactory();
}

CAutoRefPtr<IImgDecoderFactory> SComMgr::CreateImgDecoder() const {
  // Uses the same key as CreateInstance, the decoder name plus ".dll", so one mark blocks both
  // ways of getting the decoder.
  if (IsMissing(image_decoder_ + u".dll")) return {};
  return CreateImgDecoderFactory();
}

CAutoRefPtr<ITranslatorMgr> SComMgr::CreateTranslator() const {
  if (IsMissing(u"translator.dll")) return {};
  return CreateTranslatorMgr();
}

}  // namespace SOUI
