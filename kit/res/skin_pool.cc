/*
 * Stores skins and styles by name in pools and searches the pushed pools from the newest back,
 * ending at the current UI definition. With an owner document, a skin pool stores only the element
 * and GetSkin builds the object on first use; style pools hold XML nodes throughout. Such elements
 * stay valid only while owners_ holds their document. The managers keep plain pointers, so a pool
 * has to be popped before it is destroyed.
 */
#include "kit/res/skin_pool.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/res/ui_def.h"
#include "platform/os/mutex.h"

namespace SOUI {

HRESULT ISkinObj::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"name")) {
    name_ = SStringW(value);
    return S_FALSE;
  }
  return SObject::SetAttribute(name, value, loading);
}

namespace {

std::unique_ptr<ISkinObj> MakeSkin(pugi::xml_node node) {
  std::unique_ptr<SObject> obj = SUiDef::Get().CreateFromXml(node, Skin);
  // The cast is unchecked and relies on the factories registered for type Skin making ISkinObj
  // classes. A null result passes through as null.
  return std::unique_ptr<ISkinObj>(static_cast<ISkinObj*>(obj.release()));
}

}  // namespace

int SSkinPool::LoadSkins(pugi::xml_node node, std::shared_ptr<const SXmlDoc> owner) {
  int added = 0;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SStringW name;
    AssignU16(child.attribute("name").value(), &name);
    if (name.empty()) {
      KitLog("skin <" + std::string(child.name()) + "> without a name, in " + DescribeXmlNode(child));
      continue;
    }
    Entry entry;
    if (owner) {
      // Asked now because the object is made later: a class nobody can make is neither counted nor
      // allowed to replace an earlier skin of that name.
      if (!SUiDef::Get().CanCreate(child, Skin)) continue;
      entry.pending = child.internal_object();
    } else {
      entry.skin = MakeSkin(child);
      if (!entry.skin) continue;
    }
    sarnovel::platform::MutexLock lock(mu_);
    // Replacing an entry destroys the skin it held, so pointers that GetSkin returned for that
    // name end here.
    skins_.insert_or_assign(std::move(name), std::move(entry));
    ++added;
  }
  if (added && owner) {
    sarnovel::platform::MutexLock lock(mu_);
    // Several sections of one document loaded in a row share a single entry.
    if (owners_.empty() || owners_.back() != owner) owners_.push_back(std::move(owner));
  }
  return added;
}

ISkinObj* SSkinPool::GetSkin(std::u16string_view name) const {
  pugi::xml_node_struct* pending;
  {
    sarnovel::platform::MutexLock lock(mu_);
    auto it = skins_.find(name);
    if (it == skins_.end()) return nullptr;
    if (!it->second.pending) return it->second.skin.get();
    pending = it->second.pending;
  }
  // Made outside the lock: making a skin may look up others.
  std::unique_ptr<ISkinObj> made = MakeSkin(pugi::xml_node(pending));
  sarnovel::platform::MutexLock lock(mu_);
  // Looked up again because the map may have changed while the lock was released.
  auto it = skins_.find(name);
  if (it == skins_.end()) return nullptr;
  if (it->second.pending == pending) {  // else another thread made it first, or it was replaced
    // A failed creation is stored as null with no pending element, so later calls return null
    // without trying again.
    it->second.skin = std::move(made);
    it->second.pending = nullptr;
  }
  return it->second.skin.get();
}

size_t SSkinPool::Count() const {
  sarnovel::platform::MutexLock lock(mu_);
  return skins_.size();
}

void SSkinPool::RemoveAll() {
  sarnovel::platform::MutexLock lock(mu_);
  skins_.clear();
  owners_.clear();
}

int SStylePool::Init(pugi::xml_node node, std::shared_ptr<const SXmlDoc> owner) {
  int added = 0;
  for (pugi::xml_node child : node.children()) {
    const char* name = child.attribute("name").value();
    if (child.type() != pugi::node_element || !*name) continue;
    SStringW key;
    AssignU16(name, &key);
    // With an owner the stored node points into that document; otherwise it points to a copy in
    // doc_. A replaced copy stays in doc_ until RemoveAll.
    names_.insert_or_assign(std::move(key), owner ? child : doc_.append_copy(child));
    ++added;
  }
  if (added && owner && (owners_.empty() || owners_.back() != owner)) owners_.push_back(std::move(owner));
  return added;
}

pugi::xml_node SStylePool::GetStyle(std::u16string_view name) const {
  auto it = names_.find(name);
  return it == names_.end() ? pugi::xml_node() : it->second;
}

void SStylePool::RemoveAll() {
  names_.clear();
  doc_.reset();
  owners_.clear();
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
  // Takes out the newest entry for this pool wherever it stands: with A and B pushed, popping A
  // leaves B.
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
  // Reached only when no pushed pool has the style, so a pushed one hides its namesake in the
  // definition.
  return SUiDef::Get().GetUiDef()->Styles()->GetStyle(name);
}

}  // namespace SOUI
