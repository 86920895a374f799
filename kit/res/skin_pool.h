// Skins and styles by name, and the stacks of pools that layouts search.
//
// A skin is an object of type Skin made by the factory manager from a "skin" section child
// (`<imglist name="btn" src="PNG:btn" states="4"/>`); a style is a named set of attributes
// (`<class name="title" font="size:16"/>`). Pools pushed onto a manager are searched newest
// first, then the current UI definition. UI thread only.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "kit/core/sobject.h"
#include "kit/core/xml_doc.h"
#include "platform/os/mutex.h"

namespace SOUI {

class IRenderTarget;

// Widget states, as skins number them.
inline constexpr int WndState_Normal = 0, WndState_Hover = 1, WndState_PushDown = 2, WndState_Disable = 3;

class ISkinObj : public SObject {
 public:
  static const char16_t* GetClassName() { return u"skinobj"; }
  static int GetClassType() { return Skin; }
  int GetObjectType() const override { return Skin; }
  // Draws state `state` (0-based) into `rect` with `alpha` (0..255) over what is there.
  virtual void DrawByState(IRenderTarget* rt, const RECT& rect, int state, BYTE alpha = 0xFF) const = 0;
  virtual int GetStates() const { return 1; }
  // The natural size of one state, {0,0} when the skin has none.
  virtual SIZE GetSkinSize() const { return {}; }
  const SStringW& GetName() const { return name_; }
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

 private:
  SStringW name_;
};

// Pool names, found by a view of the name without a copy of it.
struct SPoolNameHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>()(name); }
};

class SSkinPool {
 public:
  // One skin per child element through the current factory manager; a child without a name or
  // of a class it does not make is logged and skipped. Returns how many were added; a name
  // already in the pool is replaced. Without `owner` each skin is made at once; with it (the
  // document `node` lives in, which the pool then keeps) each is made on its first GetSkin, so
  // skins no window names cost no image read and no attribute walk.
  int LoadSkins(pugi::xml_node node, std::shared_ptr<const SXmlDoc> owner = nullptr);
  ISkinObj* GetSkin(std::u16string_view name) const;
  size_t Count() const;
  void RemoveAll();

 private:
  struct Entry {
    std::unique_ptr<ISkinObj> skin;
    pugi::xml_node_struct* pending = nullptr;  // the element of a skin not made yet
  };
  mutable sarnovel::platform::Mutex mu_;  // a first GetSkin may come from any thread that draws
  mutable std::unordered_map<SStringW, Entry, SPoolNameHash, std::equal_to<>> skins_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<const SXmlDoc>> owners_ GUARDED_BY(mu_);
};

class SStylePool {
 public:
  // Keeps every child element that has a "name": a copy of it, or, when `owner` is the document
  // `node` lives in, the element itself, with the document kept alive by the pool.
  int Init(pugi::xml_node node, std::shared_ptr<const SXmlDoc> owner = nullptr);
  pugi::xml_node GetStyle(std::u16string_view name) const;
  size_t Count() const { return names_.size(); }
  void RemoveAll();

 private:
  pugi::xml_document doc_;
  std::vector<std::shared_ptr<const SXmlDoc>> owners_;
  std::unordered_map<SStringW, pugi::xml_node, SPoolNameHash, std::equal_to<>> names_;
};

// Pushed pools, newest first, then the current UI definition.
class SSkinPoolMgr {
 public:
  static SSkinPoolMgr& Get();
  void PushSkinPool(SSkinPool* pool);
  bool PopSkinPool(SSkinPool* pool);
  ISkinObj* GetSkin(std::u16string_view name) const;

 private:
  std::vector<SSkinPool*> pools_;
};

class SStylePoolMgr {
 public:
  static SStylePoolMgr& Get();
  void PushStylePool(SStylePool* pool);
  bool PopStylePool(SStylePool* pool);
  pugi::xml_node GetStyle(std::u16string_view name) const;

 private:
  std::vector<SStylePool*> pools_;
};

}  // namespace SOUI
