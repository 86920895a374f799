/*
 * Keeps a list of reference-counted providers and answers lookups by walking it from the back, so
 * the provider added last wins. XML loading sits on the byte lookup: the id is split, the bytes
 * are fetched, and the document takes them over with a label. Adding a provider can also switch
 * the current UI definition held by SUiDef; removing one leaves that definition as it is.
 */
#include "kit/res/res_provider_mgr.h"

#include <algorithm>

#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"

namespace SOUI {

SResProviderMgr::~SResProviderMgr() { RemoveAll(); }

void SResProviderMgr::AddResProvider(IResProvider* provider, const char16_t* uidef) {
  if (!provider) return;
  provider->AddRef();
  providers_.push_back(provider);
  SStringW type, name;
  if (uidef && SplitResId(uidef, &type, &name) && provider->HasResource(type, name)) {
    auto info = std::make_shared<SUiDefInfo>();
    // A definition that fails to initialise is dropped here and the former one stays current; the
    // provider remains in the list either way.
    if (info->Init(*provider, type, name)) SUiDef::Get().SetCurrent(std::move(info));
  }
}

bool SResProviderMgr::RemoveResProvider(IResProvider* provider) {
  auto it = std::find(providers_.rbegin(), providers_.rend(), provider);
  if (it == providers_.rend()) return false;
  // base() points one past the element, hence the std::next. With A, B, A in the list, removing A
  // erases index 2 and drops one reference; the A at index 0 keeps its own.
  providers_.erase(std::next(it).base());
  provider->Release();
  return true;
}

void SResProviderMgr::RemoveAll() {
  while (!providers_.empty()) {
    IResProvider* p = providers_.back();
    providers_.pop_back();
    p->Release();
  }
}

IResProvider* SResProviderMgr::GetMatchResProvider(std::u16string_view type, std::u16string_view name) const {
  for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
    if ((*it)->HasResource(type, name)) return *it;
  return nullptr;
}

bool SResProviderMgr::HasResource(std::u16string_view type, std::u16string_view name) const {
  return GetMatchResProvider(type, name) != nullptr;
}

bool SResProviderMgr::GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const {
  // One lookup per provider asked: the first that has the resource answers, read or not.
  for (auto it = providers_.rbegin(); it != providers_.rend(); ++it) {
    if ((*it)->GetRawBuffer(type, name, out)) return true;
    if ((*it)->HasResource(type, name)) return false;
  }
  return false;
}

bool SResProviderMgr::LoadXmlDocument(SXmlDoc* doc, std::u16string_view id) const {
  std::u16string_view type, name;
  return SplitResId(id, &type, &name) && LoadXmlDocument(doc, type, name);
}

namespace {
bool AdoptAs(SXmlDoc* doc, std::string bytes, std::u16string_view type, std::u16string_view name) {
  // The label keeps the caller's spelling: LAYOUT and page_junk give "LAYOUT:page_junk".
  return doc->Adopt(std::move(bytes), U8(type) + ":" + U8(name));
}
}  // namespace

bool SResProviderMgr::LoadXmlDocument(SXmlDoc* doc, std::u16string_view type, std::u16string_view name) const {
  std::string bytes;
  return GetRawBuffer(type, name, &bytes) && AdoptAs(doc, std::move(bytes), type, name);
}

bool LoadXmlFromProvider(const IResProvider& provider, SXmlDoc* doc, std::u16string_view type,
                         std::u16string_view name) {
  std::string bytes;
  return provider.GetRawBuffer(type, name, &bytes) && AdoptAs(doc, std::move(bytes), type, name);
}

}  // namespace SOUI
