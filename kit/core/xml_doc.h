// An XML document that remembers which resource it came from, so a node can be reported as
// "resource, line" wherever it is handled.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace SOUI {

// Elements nest at most this deep (the root element is level 1). Deeper markup is refused when
// it is loaded, so no recursion over a document can run out of stack.
inline constexpr int kMaxXmlNesting = 256;

std::string DescribeXmlNode(pugi::xml_node node);

class SXmlDoc {
 public:
  SXmlDoc() = default;
  ~SXmlDoc();
  SXmlDoc(const SXmlDoc&) = delete;
  SXmlDoc& operator=(const SXmlDoc&) = delete;

  // Parses UTF-8 or UTF-16 (with byte-order mark) bytes; false on a parse error or elements
  // nested deeper than kMaxXmlNesting (logged with the resource and line). `origin` names the
  // source in messages, e.g. "LAYOUT:main".
  bool Load(std::string_view bytes, std::string origin);
  // As Load, keeping `bytes` as the parsed text rather than a copy of them.
  bool Adopt(std::string bytes, std::string origin);

  pugi::xml_document& doc() { return doc_; }
  pugi::xml_node root() const { return doc_.document_element(); }
  pugi::xml_node child(const char* name) const { return doc_.child(name); }
  const std::string& origin() const { return origin_; }

 private:
  friend std::string DescribeXmlNode(pugi::xml_node node);
  void Forget();
  bool Parse(std::string text, std::string origin);
  int LineAt(ptrdiff_t offset) const;
  pugi::xml_document doc_;
  std::string origin_;
  std::string text_;                  // the UTF-8 text, parsed in place: the nodes point into it
  std::vector<ptrdiff_t> line_ends_;  // offsets of its line breaks, for line numbers
};

// "origin line N" for a node of a live SXmlDoc, "?" otherwise.
std::string DescribeXmlNode(pugi::xml_node node);

}  // namespace SOUI
