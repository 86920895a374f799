/*
 * Carries markup attributes to an object's typed setters. InitFromXml applies the defaults of the
 * object's class chain and then the element's own attributes, both through SetAttribute, so the
 * later value wins. The defaults come from one process-wide source, which ClassDefaults asks class
 * by class. A refused attribute is logged and the rest still apply.
 */
#include "kit/core/sobject.h"

#include <array>
#include <atomic>

#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"
#include "platform/text/ascii_case.h"

namespace SOUI {
namespace {
std::atomic<const IDefaultAttrSource*> g_defaults{nullptr};

// S_FALSE counts as accepted here, since FAILED matches only error codes. An empty `skip` skips
// nothing.
void ApplyAll(SObject& obj, pugi::xml_node node, std::u16string_view skip = {}) {
  for (pugi::xml_attribute a : node.attributes()) {
    const U16Text name(a.name());
    if (!skip.empty() && EqualsNoCase(name.view(), skip)) continue;
    const U16Text value(a.value());
    if (FAILED(obj.SetAttribute(name.view(), value.view(), true))) {
      KitLog("attribute " + std::string(a.name()) + "=\"" + a.value() + "\" not accepted by <" +
             U8(obj.GetObjectClass()) + "> in " + DescribeXmlNode(node));
    }
  }
}
}  // namespace

// Only the pointer is kept, so a source must be replaced before it is destroyed.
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

void IDefaultAttrSource::ClassDefaults(std::u16string_view class_name, int type, ClassDefaultList* out) const {
  out->count = 0;
  std::array<pugi::xml_node_struct*, ClassDefaultList::kMaxChain> found;
  size_t count = 0;
  SStringW cls(class_name);
  // The bound also ends a walk whose base names form a loop. The last round asks for no further
  // base, as nothing would use it.
  for (size_t depth = 0; depth < ClassDefaultList::kMaxChain; ++depth) {
    for (char16_t& c : cls) c = sarnovel::platform::AsciiToLower(c);
    if (cls.empty()) break;
    if (pugi::xml_node d = DefaultAttributes(cls)) found[count++] = d.internal_object();
    if (depth + 1 < ClassDefaultList::kMaxChain) cls = BaseClassOf(cls, type);
  }
  // Base classes first, so a class's own defaults override what it inherits.
  while (count > 0) out->nodes[out->count++] = found[--count];
}

void SObject::ApplyClassDefaults() {
  // Read once, so the null check and the call see the same source.
  if (const IDefaultAttrSource* defaults = g_defaults) {
    ClassDefaultList list;
    defaults->ClassDefaults(GetObjectClass(), GetObjectType(), &list);
    for (size_t i = 0; i < list.count; ++i) ApplyAll(*this, pugi::xml_node(list.nodes[i]));
  }
}

}  // namespace SOUI
