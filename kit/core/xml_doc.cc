#include "kit/core/xml_doc.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace SOUI {
namespace {

struct Registry {
  sarnovel::platform::Mutex mu;
  std::map<const void*, const SXmlDoc*> docs GUARDED_BY(mu);
};
Registry& Reg() {
  static Registry r;
  return r;
}

// Finds the first element deeper than kMaxXmlNesting. pugixml walks the tree without recursion.
class DepthCheck : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    // The root element is at the walker's depth 0.
    if (depth() >= kMaxXmlNesting && node.type() == pugi::node_element) {
      found = node;
      return false;
    }
    return true;
  }
  pugi::xml_node found;
};

// Elements are at most as many as the '<' of the text, so one with no more than the limit
// cannot nest deeper.
bool MayNestTooDeep(std::string_view text) {
  size_t opens = 0;
  for (const char* at = text.data(); opens <= kMaxXmlNesting; ++at, ++opens) {
    at = static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(text.data() + text.size() - at)));
    if (!at) return false;
  }
  return true;
}

// The first element deeper than kMaxXmlNesting; null when none.
pugi::xml_node TooDeep(pugi::xml_document& doc) {
  DepthCheck check;
  doc.traverse(check);
  return check.found;
}

using sarnovel::platform::kUtf8Bom;

bool IsUtf16Le(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace

SXmlDoc::~SXmlDoc() { Forget(); }

void SXmlDoc::Forget() {
  sarnovel::platform::MutexLock lock(Reg().mu);
  Reg().docs.erase(doc_.internal_object());
}

int SXmlDoc::LineAt(ptrdiff_t offset) const {
  if (offset < 0) return 0;
  return 1 + static_cast<int>(std::lower_bound(line_ends_.begin(), line_ends_.end(), offset) - line_ends_.begin());
}

bool SXmlDoc::Load(std::string_view bytes, std::string origin) {
  if (IsUtf16Le(bytes)) {
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    return Parse(U8(wide), std::move(origin));
  }
  if (bytes.substr(0, 3) == kUtf8Bom) bytes.remove_prefix(3);
  return Parse(std::string(bytes), std::move(origin));
}

bool SXmlDoc::Adopt(std::string bytes, std::string origin) {
  if (IsUtf16Le(bytes)) return Load(bytes, std::move(origin));
  if (std::string_view(bytes).substr(0, 3) == kUtf8Bom) bytes.erase(0, 3);
  return Parse(std::move(bytes), std::move(origin));
}

bool SXmlDoc::Parse(std::string text, std::string origin) {
  Forget();
  doc_.reset();  // before the text its nodes point into is replaced
  origin_ = std::move(origin);
  text_ = std::move(text);
  // The text is parsed in place (pugixml writes over it), so what is asked of it later is
  // noted first: where its lines end, and whether it has enough '<' to nest too deep.
  line_ends_.clear();
  for (const char* at = text_.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(text_.data() + text_.size() - at))));
       ++at) {
    line_ends_.push_back(at - text_.data());
  }
  const bool may_nest_too_deep = MayNestTooDeep(text_);
  const pugi::xml_parse_result r =
      doc_.load_buffer_inplace(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    KitLog("XML error in " + origin_ + " line " + std::to_string(LineAt(r.offset)) + ": " + r.description());
    doc_.reset();
    return false;
  }
  if (const pugi::xml_node deep = may_nest_too_deep ? TooDeep(doc_) : pugi::xml_node()) {
    KitLog("XML error in " + origin_ + " line " + std::to_string(LineAt(deep.offset_debug())) +
           ": elements nested deeper than " + std::to_string(kMaxXmlNesting));
    doc_.reset();
    return false;
  }
  sarnovel::platform::MutexLock lock(Reg().mu);
  Reg().docs[doc_.internal_object()] = this;
  return true;
}

std::string DescribeXmlNode(pugi::xml_node node) {
  if (!node) return "?";
  const void* key = node.root().internal_object();
  sarnovel::platform::MutexLock lock(Reg().mu);
  auto it = Reg().docs.find(key);
  if (it == Reg().docs.end()) return "?";
  return it->second->origin_ + " line " + std::to_string(it->second->LineAt(node.offset_debug()));
}

}  // namespace SOUI
