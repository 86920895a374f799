// The application's list of resource providers.
//
// Lookups ask the providers newest first. Adding a provider with a UI-defaults id
// ("uidef:xml_init") makes that provider's UIDEF:XML_INIT the current UI definition when it
// has one; a provider without it leaves the current definition in place. UI thread only.
#pragma once

#include <vector>

#include "kit/core/xml_doc.h"
#include "kit/res/res_provider.h"

namespace SOUI {

inline constexpr char16_t kDefaultUiDef[] = u"uidef:xml_init";

class SResProviderMgr {
 public:
  SResProviderMgr() = default;
  SResProviderMgr(const SResProviderMgr&) = delete;
  SResProviderMgr& operator=(const SResProviderMgr&) = delete;
  ~SResProviderMgr();

  // Takes a reference. `uidef` may be null (no UI definition of its own).
  void AddResProvider(IResProvider* provider, const char16_t* uidef = kDefaultUiDef);
  bool RemoveResProvider(IResProvider* provider);
  void RemoveAll();

  IResProvider* GetMatchResProvider(std::u16string_view type, std::u16string_view name) const;
  bool HasResource(std::u16string_view type, std::u16string_view name) const;
  bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const;
  // `id` is "TYPE:name"; false without a colon, when absent or when it does not parse.
  bool LoadXmlDocument(SXmlDoc* doc, std::u16string_view id) const;
  bool LoadXmlDocument(SXmlDoc* doc, std::u16string_view type, std::u16string_view name) const;

 private:
  std::vector<IResProvider*> providers_;  // oldest first
};

// Reads (type, name) of one provider as XML.
bool LoadXmlFromProvider(const IResProvider& provider, SXmlDoc* doc, std::u16string_view type,
                         std::u16string_view name);

}  // namespace SOUI
