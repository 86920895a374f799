#include "kit/res/ui_def.h"

#include "kit/core/kit_log.h"
#include "kit/res/res_provider_mgr.h"
#include "kit/res/skin_pool.h"
#include "kit/values/color.h"

namespace SOUI {

SUiDefInfo::SUiDefInfo() : skins_(std::make_unique<SSkinPool>()), styles_(std::make_unique<SStylePool>()) {
  font_.face = u"微软雅黑";
  font_.size = 14;
}
SUiDefInfo::~SUiDefInfo() = default;

pugi::xml_node SUiDefInfo::Section(const IResProvider& provider, pugi::xml_node uidef, const char* name) {
  pugi::xml_node node = uidef.child(name);
  if (!node) return {};
  const char* src = node.attribute("src").value();
  if (!*src) return node;
  SStringW type, res;
  auto doc = std::make_unique<SXmlDoc>();
  if (!SplitResId(U16(src), &type, &res) || !LoadXmlFromProvider(provider, doc.get(), type, res)) {
    KitLog(std::string("UI definition source \"") + src + "\" not found, in " + DescribeXmlNode(node));
    return {};
  }
  pugi::xml_node section = doc->doc().child(name);
  if (!section) section = doc->root();
  docs_.push_back(std::move(doc));
  return section;
}

bool SUiDefInfo::Init(const IResProvider& provider, std::u16string_view type, std::u16string_view name) {
  auto doc = std::make_unique<SXmlDoc>();
  if (!LoadXmlFromProvider(provider, doc.get(), type, name)) return false;
  pugi::xml_node uidef = doc->doc().child("uidef");
  if (!uidef) return false;
  docs_.push_back(std::move(doc));
  if (pugi::xml_node f = uidef.child("font")) {
    if (*f.attribute("face").value()) font_.face = U16(f.attribute("face").value());
    if (auto n = ParseInt(U16(f.attribute("size").value())); n && *n > 0) font_.size = *n;
  }
  if (pugi::xml_node n = Section(provider, uidef, "string")) strings_.Init(n);
  if (pugi::xml_node n = Section(provider, uidef, "color")) colors_.Init(n);
  if (pugi::xml_node n = Section(provider, uidef, "style")) styles_->Init(n);
  if (pugi::xml_node n = Section(provider, uidef, "skin")) skins_->LoadSkins(n);
  objattr_ = uidef.child("objattr");
  return true;
}

pugi::xml_node SUiDefInfo::ObjDefAttr(std::u16string_view class_name) const {
  for (pugi::xml_node n : objattr_.children())
    if (EqualsNoCase(std::string_view(n.name()), class_name)) return n;
  return {};
}

SUiDef::SUiDef() : current_(std::make_shared<SUiDefInfo>()) {}

SUiDef& SUiDef::Get() {
  static SUiDef* def = [] {
    auto* d = new SUiDef();  // lives for the process: objects may ask during static teardown
    SetDefaultAttrSource(d);
    return d;
  }();
  return *def;
}

void SUiDef::SetCurrent(std::shared_ptr<SUiDefInfo> info) {
  if (info) current_ = std::move(info);
}

std::optional<COLORREF> SUiDef::GetColor(std::u16string_view text) const {
  constexpr std::u16string_view kPrefix = u"@color/";
  if (text.substr(0, kPrefix.size()) == kPrefix) {
    const COLORREF* c = current_->NamedColors().Find(text.substr(kPrefix.size()));
    if (c) return *c;
    KitLog("named colour \"" + U8(text) + "\" not defined");
    return std::nullopt;
  }
  return ParseColor(text);
}

SStringW SUiDef::GetString(std::u16string_view text) const {
  constexpr std::u16string_view kPrefix = u"@string/";
  if (text.substr(0, kPrefix.size()) == kPrefix) {
    const SStringW* s = current_->NamedStrings().Find(text.substr(kPrefix.size()));
    if (s) return *s;
    KitLog("named string \"" + U8(text) + "\" not defined");
  }
  return SStringW(text);
}

std::unique_ptr<SObject> SUiDef::CreateFromXml(pugi::xml_node node, int type) const {
  if (!factories_) {
    KitLog("no factory manager for <" + std::string(node.name()) + "> in " + DescribeXmlNode(node));
    return nullptr;
  }
  return factories_->CreateFromXml(node, type);
}

pugi::xml_node SUiDef::DefaultAttributes(std::u16string_view class_name) const {
  return current_->ObjDefAttr(class_name);
}

SStringW SUiDef::BaseClassOf(std::u16string_view class_name, int type) const {
  return factories_ ? factories_->BaseClassOf(class_name, type) : SStringW();
}

}  // namespace SOUI
