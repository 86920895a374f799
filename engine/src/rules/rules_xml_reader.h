// The small XML reader of the junk rules file: a prolog, comments, processing instructions
// around the root, elements with attributes, nested elements and skipped text. No DOCTYPE,
// CDATA or numeric references. See doc/junk-rules-format.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::engine {

struct RuleAttribute {
  std::u16string name;
  std::u16string value;  // the five predefined entity references decoded
};

struct RuleElement {
  std::u16string name;
  std::vector<RuleAttribute> attributes;  // document order; repeated names kept
  std::vector<RuleElement> children;      // document order

  // The first attribute of that name, or null.
  const std::u16string* Attribute(std::u16string_view attribute_name) const;
};

// Elements nest at most this deep (the root is level 1); deeper documents are refused so the
// reader's recursion stays bounded.
inline constexpr int kMaxRuleNesting = 64;

class RulesXmlReader {
 public:
  explicit RulesXmlReader(std::u16string_view text) : text_(text) {}

  // The whole document: misc, one element, misc, end of text. False on any syntax error.
  bool ReadDocument(RuleElement* root);

  bool SkipXmlMisc();
  std::u16string_view ReadXmlName();
  bool ParseXmlAttribute(RuleAttribute* out);
  bool ParseXmlElement(RuleElement* out, int depth = 1);

  size_t position() const { return pos_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t Remaining() const { return text_.size() - pos_; }
  bool LookingAt(std::u16string_view s) const { return text_.substr(pos_, s.size()) == s; }
  void SkipWhiteSpace();
  // Moves past the next occurrence of `end`; false when there is none.
  bool SkipPast(std::u16string_view end);

  std::u16string_view text_;
  size_t pos_ = 0;
};

// Decodes "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" in one pass; other '&' stay as they are.
std::u16string DecodeEntities(std::u16string_view raw);

}  // namespace sarnovel::engine
