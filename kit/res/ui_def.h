// UI definitions: the defaults a resource provider's UIDEF:XML_INIT gives every layout.
//
//   <uidef>
//     <font face="微软雅黑" size="14"/>
//     <string src="values:string"/>  <color src="values:color"/>   (or the entries inline)
//     <skin src="values:skin"/>      <style src="values:style"/>
//     <objattr><text colorText="#333333"/>…</objattr>               (class defaults)
//   </uidef>
//
// A "src" is read from the same provider; its document's element of the same name is used
// (else its root). SUiDef holds the current definition for the process; the UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/core/object_factory.h"
#include "kit/core/xml_doc.h"
#include "kit/res/res_provider.h"
#include "kit/values/font_desc.h"
#include "kit/values/named_value.h"
#include "platform/os/mutex.h"

namespace SOUI {

class SSkinPool;
class SStylePool;

class SUiDefInfo {
 public:
  SUiDefInfo();
  ~SUiDefInfo();
  // Reads (type, name) of the provider; false when it is missing or not a "uidef" document.
  bool Init(const IResProvider& provider, std::u16string_view type, std::u16string_view name);

  const FontDesc& DefaultFont() const { return font_; }
  SNamedColor& NamedColors() { return colors_; }
  SNamedString& NamedStrings() { return strings_; }
  SSkinPool* Skins() { return skins_.get(); }
  SStylePool* Styles() { return styles_.get(); }
  // The class defaults element for a lower-case class name, or empty.
  pugi::xml_node ObjDefAttr(std::u16string_view class_name) const;

 private:
  friend class SUiDef;
  // The section and the document it lives in.
  std::pair<pugi::xml_node, std::shared_ptr<SXmlDoc>> Section(const IResProvider& provider, pugi::xml_node uidef,
                                                              const char* name);
  // A class's walk to its root, as SUiDef last made it with a factory manager in one state.
  struct ClassKey {
    int type;
    std::u16string_view name;
  };
  struct ClassKeyHash {
    using is_transparent = void;
    size_t operator()(const ClassKey& k) const;
    size_t operator()(const std::pair<int, SStringW>& k) const { return (*this)(ClassKey{k.first, k.second}); }
  };
  struct ClassKeyEqual {
    using is_transparent = void;
    bool operator()(const ClassKey& a, const std::pair<int, SStringW>& b) const;
    bool operator()(const std::pair<int, SStringW>& a, const ClassKey& b) const { return (*this)(b, a); }
    bool operator()(const std::pair<int, SStringW>& a, const std::pair<int, SStringW>& b) const { return a == b; }
  };
  mutable sarnovel::platform::Mutex class_defaults_mu_;  // objects may be created off the UI thread
  mutable uint64_t class_defaults_generation_ GUARDED_BY(class_defaults_mu_) = 0;
  mutable std::unordered_map<std::pair<int, SStringW>, std::vector<pugi::xml_node_struct*>, ClassKeyHash, ClassKeyEqual>
      class_defaults_ GUARDED_BY(class_defaults_mu_);
  FontDesc font_;
  SNamedColor colors_;
  SNamedString strings_;
  std::unique_ptr<SSkinPool> skins_;
  std::unique_ptr<SStylePool> styles_;
  std::vector<std::shared_ptr<SXmlDoc>> docs_;  // keep the sections' documents alive
  pugi::xml_node objattr_;
};

class SUiDef : public IDefaultAttrSource {
 public:
  static SUiDef& Get();

  // Never null: an empty definition until a provider gives one.
  SUiDefInfo* GetUiDef() const { return current_.get(); }
  void SetCurrent(std::shared_ptr<SUiDefInfo> info);
  // Base classes come from this factory manager (the application's); may be null.
  void SetFactoryMgr(const SObjectFactoryMgr* mgr) { factories_ = mgr; }

  // "@color/name" through the named colours (then the colour text itself); nullopt when neither.
  std::optional<COLORREF> GetColor(std::u16string_view text) const;
  // "@string/name" through the named strings; any other text is itself.
  SStringW GetString(std::u16string_view text) const;

  // Creates an object of the element's tag through the factory manager (null and logged when
  // the tag is unknown or no manager is set).
  std::unique_ptr<SObject> CreateFromXml(pugi::xml_node node, int type) const;
  // Whether CreateFromXml would find the element's class; logged as it logs when not.
  bool CanCreate(pugi::xml_node node, int type) const;

  pugi::xml_node DefaultAttributes(std::u16string_view class_name) const override;
  SStringW BaseClassOf(std::u16string_view class_name, int type) const override;
  // Walks each class once per definition and state of the factory manager.
  void ClassDefaults(std::u16string_view class_name, int type, ClassDefaultList* out) const override;

 private:
  SUiDef();
  std::shared_ptr<SUiDefInfo> current_;
  const SObjectFactoryMgr* factories_ = nullptr;
};

}  // namespace SOUI
