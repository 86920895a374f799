#include "kit/core/sobject.h"

#include <array>
#include <atomic>

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"
#include "platform/text/ascii_case.h"

namespace SOUI {
namespace {
std::atomic<const IDefaultAttrSource*> g_defaults{nullptr};

void ApplyAll(SObject& obj, pugi::xml_node node, std::u16string_view skip = {}) {
  SStringW name, value;  // reused: most names and values then cost no allocation
  for (pugi::xml_attribute a : node.attributes()) {
    AssignU16(a.name(), &name);
    if (!skip.empty() && EqualsNoCase(name, skip)) continue;
    AssignU16(a.value(), &value);
    if (FAILED(obj.SetAttribute(name, value, true))) {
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
    constexpr size_t kMaxChain = 32;
    std::array<pugi::xml_node_struct*, kMaxChain> found;
    size_t count = 0;
    SStringW cls(GetObjectClass());
    for (size_t depth = 0; depth < kMaxChain; ++depth) {
      for (char16_t& c : cls) c = sarnovel::platform::AsciiToLower(c);
      if (cls.empty()) break;
      if (pugi::xml_node d = defaults->DefaultAttributes(cls)) found[count++] = d.internal_object();
      if (depth + 1 < kMaxChain) cls = defaults->BaseClassOf(cls, GetObjectType());
    }
    while (count > 0) ApplyAll(*this, pugi::xml_node(found[--count]));
  }
}

}  // namespace SOUI
