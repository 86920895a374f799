// What widgets, skins and hosts need from the program: drawing, skins, styles, resources,
// translation, object creation and the UI thread's loop. The application object implements it
// and installs itself for its lifetime; kit code below the application reaches it only through
// KitServices(), which is null before an application exists and after it is destroyed.
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "kit/core/kit_types.h"
#include "kit/core/obj_ref.h"

namespace sarnovel::platform {
class MessageLoop;
}  // namespace sarnovel::platform

namespace SOUI {

class IBitmap;
class IRenderFactory;
class ISkinObj;
class ITranslatorMgr;
class SObject;
class SXmlDoc;

class IKitServices {
 public:
  virtual IRenderFactory* GetRenderFactory() const = 0;
  // Skins and styles through the pushed pools, then the UI definition, then the system skins.
  virtual ISkinObj* GetSkin(std::u16string_view name) const = 0;
  virtual pugi::xml_node GetStyle(std::u16string_view name) const = 0;
  virtual ITranslatorMgr* GetTranslator() const = 0;  // null without one
  // The translation of `source` in `context`; the source itself without a translator.
  virtual SStringW tr(std::u16string_view source, std::u16string_view context) const = 0;
  // The id a name has in the named-id table (0 when absent).
  virtual int Name2ID(std::u16string_view name) const = 0;
  // An object of a registered class and type; null for an unknown one.
  virtual std::unique_ptr<SObject> CreateObject(std::u16string_view class_name, int type) const = 0;

  // "TYPE:name" through the resource providers.
  virtual bool LoadXmlDocment(SXmlDoc* doc, std::u16string_view res_id) const = 0;
  virtual bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const = 0;
  virtual CAutoRefPtr<IBitmap> LoadImage2(std::u16string_view res_id) const = 0;
  virtual CAutoRefPtr<IBitmap> LoadIcon2(std::u16string_view res_id) const = 0;

  virtual const SStringW& GetHostClassName() const = 0;
  virtual sarnovel::platform::MessageLoop* GetMsgLoop() = 0;
  // The fonts a translation names changed: cached fonts are dropped.
  virtual void FontsChanged() = 0;

 protected:
  ~IKitServices() = default;
};

IKitServices* KitServices();
// The application installs itself (null when it goes).
void SetKitServices(IKitServices* services);

}  // namespace SOUI
