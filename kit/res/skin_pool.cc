#include "kit/res/skin_pool.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/res/ui_def.h"

namespace SOUI {

HRESULT ISkinObj::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"name")) {
    name_ = SStringW(value);
    return S_FALSE;
  }
  return SObject::SetAttribute(name, value, loading);
}

int SSkinPool::LoadSkins(pugi::xml_node node) {
  int added = 0;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SStringW name;
    AssignU16(child.attribute("name").value(), &name);
    if (name.empty()) {
      KitLog("skin <" + std::string(child.name()) + "> without a name, in " + DescribeXmlNode(child));
      continue;
    }
    std::unique_ptr<SObject> obj = SUiDef::Get().CreateFromXml(child, Skin);
    if (!obj) continue;
    skins_.insert_or_assign(std::move(name), std::unique_ptr<ISkinObj>(static_cast<ISkinObj*>(obj.release())));
    ++added;
  }
  return added;
}

ISkinObj* SSkinPool::GetSkin(std::u16string_view name) const {
  auto it = skins_.find(SStringW(name));
  return it == skins_.end() ? nullptr : it->second.get();
}

int SStylePool::Init(pugi::xml_node node) {
  int added = 0;
  for (pugi::xml_node child : node.children()) {
    const char* name = child.attribute("name").value();
    if (child.type() != pugi::node_element || !*name) continue;
    SStringW key;
    AssignU16(name, &key);
    names_.insert_or_assign(std::move(key), doc_.append_copy(child));
    ++added;
  }
  return added;
}

pugi::xml_node SStylePool::GetStyle(std::u16string_view name) const {
  auto it = names_.find(SStringW(name));
  return it == names_.end() ? pugi::xml_node() : it->second;
}

void SStylePool::RemoveAll() {
  names_.clear();
  doc_.reset();
}

SSkinPoolMgr& SSkinPoolMgr::Get() {
  static SSkinPoolMgr mgr;
  return mgr;
}
void SSkinPoolMgr::PushSkinPool(SSkinPool* pool) {
  if (pool) pools_.push_back(pool);
}
bool SSkinPoolMgr::PopSkinPool(SSkinPool* pool) {
  auto it = std::find(pools_.rbegin(), pools_.rend(), pool);
  if (it == pools_.rend()) return false;
  pools_.erase(std::next(it).base());
  return true;
}
ISkinObj* SSkinPoolMgr::GetSkin(std::u16string_view name) const {
  for (auto it = pools_.rbegin(); it != pools_.rend(); ++it)
    if (ISkinObj* s = (*it)->GetSkin(name)) return s;
  return SUiDef::Get().GetUiDef()->Skins()->GetSkin(name);
}

SStylePoolMgr& SStylePoolMgr::Get() {
  static SStylePoolMgr mgr;
  return mgr;
}
void SStylePoolMgr::PushStylePool(SStylePool* pool) {
  if (pool) pools_.push_back(pool);
}
bool SStylePoolMgr::PopStylePool(SStylePool* pool) {
  auto it = std::find(pools_.rbegin(), pools_.rend(), pool);
  if (it == pools_.rend()) return false;
  pools_.erase(std::next(it).base());
  return true;
}
pugi::xml_node SStylePoolMgr::GetStyle(std::u16string_view name) const {
  for (auto it = pools_.rbegin(); it != pools_.rend(); ++it)
    if (pugi::xml_node n = (*it)->GetStyle(name)) return n;
  return SUiDef::Get().GetUiDef()->Styles()->GetStyle(name);
}

}  // namespace SOUI
