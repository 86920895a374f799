/*
 * Maps a class name and type to a factory and creates objects through it. RegisterFactory and
 * UnregisterFactory change the table and renew generation_; lookups go through FindFactory, which
 * returns null for an unknown class. CreateObject passes that null on silently, whereas the XML
 * route logs the tag and also initialises a new object from its node.
 */
#include "kit/core/object_factory.h"

#include <atomic>

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"

namespace SOUI {

uint64_t SObjectFactoryMgr::NextGeneration() {
  // Shared by all managers, so no two changes, even in different managers, get the same number.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

bool SObjectFactoryMgr::RegisterFactory(const IObjectFactory& factory, bool replace) {
  SObjectInfo info = factory.GetObjectInfo();
  info.name = AsciiLower(info.name);
  auto it = factories_.find(info);
  if (it != factories_.end() && !replace) return false;
  // The table holds a clone, not the caller's factory, under the lower-cased name.
  factories_[info] = factory.Clone();
  generation_ = NextGeneration();
  return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo& info) {
  // Lower-cased to match the key RegisterFactory stored; a miss leaves the generation alone.
  if (factories_.erase({AsciiLower(info.name), info.type}) == 0) return false;
  generation_ = NextGeneration();
  return true;
}

const IObjectFactory* SObjectFactoryMgr::FindFactory(std::u16string_view class_name, int type) const {
  auto it = factories_.find(Key{type, class_name});
  return it == factories_.end() ? nullptr : it->second.get();
}

std::unique_ptr<SObject> SObjectFactoryMgr::CreateObject(std::u16string_view class_name, int type) const {
  const IObjectFactory* f = FindFactory(class_name, type);
  return f ? std::unique_ptr<SObject>(f->NewObject()) : nullptr;
}

const IObjectFactory* SObjectFactoryMgr::FactoryFor(pugi::xml_node node, int type) const {
  const U16Text tag(node.name());
  const IObjectFactory* f = FindFactory(tag.view(), type);
  if (!f) KitLog("unknown tag <" + std::string(node.name()) + "> in " + DescribeXmlNode(node));
  return f;
}

std::unique_ptr<SObject> SObjectFactoryMgr::CreateFromXml(pugi::xml_node node, int type) const {
  const IObjectFactory* f = FactoryFor(node, type);
  if (!f) return nullptr;
  std::unique_ptr<SObject> obj(f->NewObject());
  obj->InitFromXml(node);
  return obj;
}

SStringW SObjectFactoryMgr::BaseClassOf(std::u16string_view class_name, int type) const {
  const IObjectFactory* f = FindFactory(class_name, type);
  return f ? f->BaseClassName() : SStringW();
}

}  // namespace SOUI
