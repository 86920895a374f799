#include "kit/core/xml_doc.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"

namespace SOUI {
namespace {

struct Registry {
  std::mutex mu;
  std::map<const void*, const SXmlDoc*> docs;
};
Registry& Reg() {
  static Registry r;
  return r;
}

int LineAt(const std::string& text, ptrdiff_t offset) {
  if (offset < 0) return 0;
  const auto end = text.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(text.size()));
  return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// The first element deeper than kMaxXmlNesting, walked without recursion; null when none.
pugi::xml_node TooDeep(const pugi::xml_document& doc) {
  pugi::xml_node node = doc.first_child();
  int depth = 1;  // of `node` when it is an element
  while (node) {
    if (node.type() == pugi::node_element) {
      if (depth > kMaxXmlNesting) return node;
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        ++depth;
        continue;
      }
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
      if (node == doc) return {};
    }
    if (node) node = node.next_sibling();
  }
  return {};
}

}  // namespace

SXmlDoc::~SXmlDoc() { Forget(); }

void SXmlDoc::Forget() {
  std::lock_guard lock(Reg().mu);
  Reg().docs.erase(doc_.internal_object());
}

bool SXmlDoc::Load(std::string_view bytes, std::string origin) {
  Forget();
  origin_ = std::move(origin);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    text_ = U8(wide);
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    text_.assign(bytes);
  }
  const pugi::xml_parse_result r =
      doc_.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    KitLog("XML error in " + origin_ + " line " + std::to_string(LineAt(text_, r.offset)) + ": " + r.description());
    doc_.reset();
    return false;
  }
  if (const pugi::xml_node deep = TooDeep(doc_)) {
    KitLog("XML error in " + origin_ + " line " + std::to_string(LineAt(text_, deep.offset_debug())) +
           ": elements nested deeper than " + std::to_string(kMaxXmlNesting));
    doc_.reset();
    return false;
  }
  std::lock_guard lock(Reg().mu);
  Reg().docs[doc_.internal_object()] = this;
  return true;
}

std::string DescribeXmlNode(pugi::xml_node node) {
  if (!node) return "?";
  const void* key = node.root().internal_object();
  std::lock_guard lock(Reg().mu);
  auto it = Reg().docs.find(key);
  if (it == Reg().docs.end()) return "?";
  return it->second->origin_ + " line " + std::to_string(LineAt(it->second->text_, node.offset_debug()));
}

}  // namespace SOUI
