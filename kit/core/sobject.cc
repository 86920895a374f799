#include "kit/core/sobject.h"

#include <atomic>

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"

namespace SOUI {
namespace {
std::atomic<const IDefaultAttrSource*> g_defaults{nullptr};

void ApplyAll(SObject& obj, pugi::xml_node node, std::u16string_view skip = {}) {
  for (pugi::xml_attribute a : node.attributes()) {
    const SStringW name = U16(a.name());
    if (!skip.empty() && EqualsNoCase(name, skip)) continue;
    if (FAILED(obj.SetAttribute(name, U16(a.value()), true))) {
      KitLog("attribute " + std::string(a.name()) + "=\"" + a.value() + "\" not accepted by <" +
             U8(obj.GetObjectClass()) + "> in " + DescribeXmlNode(node));
    }
  }
}
}  // namespace

void SetDefaultAttrSource(const IDefaultAttrSource* source) { g_defaults = source; }
const IDefaultAttrSource* GetDefaultAttrSource() { return g_defaults; }

HRESULT SObject::SetAttribute(std::u16string_view, std::u16string_view, bool) { return E_FAIL; }

bool SObject::InitFromXml(pugi::xml_node node) {
  if (!node) return false;
  ApplyClassDefaults();
  ApplyXmlAttributes(node);
  OnInitFinished(node);
  return true;
}

void SObject::ApplyXmlAttributes(pugi::xml_node node, std::u16string_view skip) { ApplyAll(*this, node, skip); }

void SObject::ApplyClassDefaults() {
  if (const IDefaultAttrSource* defaults = g_defaults) {
    // Base classes first, so a class's own defaults override what it inherits.
    std::vector<SStringW> chain;
    SStringW cls = AsciiLower(GetObjectClass());
    while (!cls.empty() && chain.size() < 32) {
      chain.push_back(cls);
      cls = AsciiLower(defaults->BaseClassOf(cls, GetObjectType()));
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (pugi::xml_node d = defaults->DefaultAttributes(*it)) ApplyAll(*this, d);
    }
  }
}

}  // namespace SOUI
