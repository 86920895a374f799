/*
 * Gives the table template its non-template parts: the parsing of colour values, which logs a
 * refused text, the log line for a refused name, and the UTF-16 reading of nodes.
 */
#include "kit/values/named_value.h"

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/values/color.h"

namespace SOUI {

std::optional<COLORREF> SNamedColor::ParseValue(std::u16string_view text) const {
  auto c = ParseColor(text);
  if (!c) KitLog("named colour value \"" + U8(text) + "\" refused");
  return c;
}

void LogRefusedName(pugi::xml_node node) {
  KitLog("named value \"" + std::string(node.name()) + "\" refused: more than 49 units, in " + DescribeXmlNode(node));
}

SStringW NodeName16(pugi::xml_node node) { return U16(node.name()); }
// A missing attribute reads as an empty text.
SStringW NodeValue16(pugi::xml_node node) { return U16(node.attribute("value").value()); }

}  // namespace SOUI
