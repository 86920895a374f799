/*
 * Parses the text by recursive descent with a single position that moves forward through a view of
 * it. ReadDocument skips what precedes the root, parses the root element, which recurses for its
 * children, and then requires that nothing else follows. A false result passes straight up through
 * each level, so the tree is complete only when ReadDocument returns true.
 */
#include "engine/src/rules/rules_xml_reader.h"

namespace sarnovel::engine {
namespace {

bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
         c == u':' || c == u'_';
}

bool IsWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

const std::u16string* RuleElement::Attribute(std::u16string_view attribute_name) const {
  for (const auto& attribute : attributes) {
    if (attribute.name == attribute_name) return &attribute.value;
  }
  return nullptr;
}

// The index jumps past each reference and the output isn't scanned again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::u16string DecodeEntities(std::u16string_view raw) {
  static constexpr struct {
    std::u16string_view reference;
    char16_t character;
  } kEntities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
  std::u16string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    bool decoded = false;
    if (raw[i] == u'&') {
      for (const auto& entity : kEntities) {
        if (raw.substr(i, entity.reference.size()) == entity.reference) {
          out.push_back(entity.character);
          i += entity.reference.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(raw[i++]);
  }
  return out;
}

void RulesXmlReader::SkipWhiteSpace() {
  while (!AtEnd() && IsWhiteSpace(text_[pos_])) ++pos_;
}

bool RulesXmlReader::SkipPast(std::u16string_view end) {
  const size_t at = text_.find(end, pos_);
  if (at == std::u16string_view::npos) return false;
  pos_ = at + end.size();
  return true;
}

bool RulesXmlReader::ReadDocument(RuleElement* root) {
  pos_ = 0;
  if (!SkipXmlMisc()) return false;
  if (!ParseXmlElement(root)) return false;
  if (!SkipXmlMisc()) return false;
  return AtEnd();
}

// Stops with true at the first thing that is neither white space, a comment nor a processing
// instruction, the end of the text included. False means that one of those was left unclosed.
bool RulesXmlReader::SkipXmlMisc() {
  for (;;) {
    SkipWhiteSpace();
    if (Remaining() >= 4 && LookingAt(u"<!--")) {
      // Stepping over the opening first keeps "<!-->" from closing itself with its own dashes.
      pos_ += 4;
      if (Remaining() < 3 || !SkipPast(u"-->")) return false;
      continue;
    }
    if (Remaining() < 2 || !LookingAt(u"<?")) return true;
    pos_ += 2;
    if (Remaining() < 2 || !SkipPast(u"?>")) return false;
  }
}

std::u16string_view RulesXmlReader::ReadXmlName() {
  const size_t start = pos_;
  while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

bool RulesXmlReader::ParseXmlAttribute(RuleAttribute* out) {
  const std::u16string_view name = ReadXmlName();
  if (name.empty()) return false;
  SkipWhiteSpace();
  if (AtEnd()) return false;
  if (text_[pos_++] != u'=') return false;
  SkipWhiteSpace();
  if (AtEnd()) return false;
  const char16_t quote = text_[pos_];
  if (quote != u'"' && quote != u'\'') return false;
  ++pos_;
  const size_t close = text_.find(quote, pos_);
  if (close == std::u16string_view::npos) return false;
  const std::u16string_view raw = text_.substr(pos_, close - pos_);
  pos_ = close + 1;
  // The output is written only once the closing quote is found, so a failed attribute leaves it
  // untouched.
  out->name.assign(name);
  out->value = DecodeEntities(raw);
  return true;
}

bool RulesXmlReader::ParseXmlElement(RuleElement* out, int depth) {
  // Checked on entry, so level 65 is refused before it can recurse further.
  if (depth > kMaxRuleNesting) return false;
  if (AtEnd()) return false;
  if (text_[pos_++] != u'<') return false;
  const std::u16string_view name = ReadXmlName();
  if (name.empty()) return false;
  out->name.assign(name);
  for (;;) {
    SkipWhiteSpace();
    if (Remaining() >= 2 && LookingAt(u"/>")) {
      pos_ += 2;
      return true;
    }
    if (!AtEnd() && text_[pos_] == u'>') break;
    RuleAttribute attribute;
    if (!ParseXmlAttribute(&attribute)) return false;
    out->attributes.push_back(std::move(attribute));
  }
  ++pos_;  // '>'
  // The loop below reads text_[pos_] unchecked and relies on this test, which its branches repeat
  // whenever they might have reached the end.
  if (AtEnd()) return false;
  for (;;) {
    // The order matters: an end tag or comment that fell through to the child branch would fail
    // there on its empty name, as CDATA and inner processing instructions do.
    if (LookingAt(u"</")) break;
    if (Remaining() >= 4 && LookingAt(u"<!--")) {
      pos_ += 4;
      if (Remaining() < 3 || !SkipPast(u"-->") || AtEnd()) return false;
    } else if (text_[pos_] == u'<') {
      RuleElement child;
      if (!ParseXmlElement(&child, depth + 1)) return false;
      out->children.push_back(std::move(child));
      if (AtEnd()) return false;
    } else {
      const size_t next = text_.find(u'<', pos_);
      if (next == std::u16string_view::npos) return false;
      pos_ = next;
    }
  }
  pos_ += 2;  // "</"
  const std::u16string_view closing = ReadXmlName();
  SkipWhiteSpace();
  // The comparison is exact, so "<Root></root>" is refused.
  if (closing != name || AtEnd() || text_[pos_] != u'>') return false;
  ++pos_;
  return true;
}

}  // namespace sarnovel::engine
