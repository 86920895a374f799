#include "kit/core/object_factory.h"

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"

namespace SOUI {

bool SObjectFactoryMgr::RegisterFactory(const IObjectFactory& factory, bool replace) {
  SObjectInfo info = factory.GetObjectInfo();
  info.name = AsciiLower(info.name);
  auto it = factories_.find(info);
  if (it != factories_.end() && !replace) return false;
  factories_[info] = factory.Clone();
  return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo& info) {
  return factories_.erase({AsciiLower(info.name), info.type}) > 0;
}

const IObjectFactory* SObjectFactoryMgr::FindFactory(std::u16string_view class_name, int type) const {
  auto it = factories_.find(Key{type, class_name});
  return it == factories_.end() ? nullptr : it->second.get();
}

std::unique_ptr<SObject> SObjectFactoryMgr::CreateObject(std::u16string_view class_name, int type) const {
  const IObjectFactory* f = FindFactory(class_name, type);
  return f ? std::unique_ptr<SObject>(f->NewObject()) : nullptr;
}

std::unique_ptr<SObject> SObjectFactoryMgr::CreateFromXml(pugi::xml_node node, int type) const {
  SStringW tag;
  AssignU16(node.name(), &tag);
  std::unique_ptr<SObject> obj = CreateObject(tag, type);
  if (!obj) {
    KitLog("unknown tag <" + std::string(node.name()) + "> in " + DescribeXmlNode(node));
    return nullptr;
  }
  obj->InitFromXml(node);
  return obj;
}

SStringW SObjectFactoryMgr::BaseClassOf(std::u16string_view class_name, int type) const {
  const IObjectFactory* f = FindFactory(class_name, type);
  return f ? f->BaseClassName() : SStringW();
}

}  // namespace SOUI
