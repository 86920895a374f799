#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

#include "kit/web/page.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

std::string Attr(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

int PixelAttr(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  return v > 0 && v < 100000 ? static_cast<int>(v) : 0;
}

struct Style {
  bool bold = false;
  bool italic = false;
  int action = -1;
};

class Builder {
 public:
  explicit Builder(PageDoc* doc) : doc_(doc) {}

  void Walk(xmlNode* node, Style style, int depth) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
      if (n->type == XML_TEXT_NODE) {
        AddText(reinterpret_cast<const char*>(n->content), style);
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string tag = reinterpret_cast<const char*>(n->name);
      if (tag == "script" || tag == "style" || tag == "head" || tag == "title") continue;
      if (tag == "body") ApplyBodyStyle(Attr(n, "style"), doc_);
      if (tag == "h1" || tag == "h2" || tag == "h3") {
        Close();
        Open(tag == "h1" ? BlockKind::kH1 : tag == "h2" ? BlockKind::kH2 : BlockKind::kH3, depth);
        Style s = style;
        s.bold = true;
        Walk(n->children, s, depth);
        Close();
      } else if (tag == "p" || tag == "div" || tag == "ul" || tag == "body" || tag == "html") {
        Close();
        Walk(n->children, style, tag == "ul" ? depth + 1 : depth);
        Close();
      } else if (tag == "li") {
        Close();
        Open(BlockKind::kListItem, depth);
        Walk(n->children, style, depth);
        Close();
      } else if (tag == "br") {
        Current(depth).runs.push_back(Run{U"\n", false, false, -1});
      } else if (tag == "b" || tag == "strong") {
        Style s = style;
        s.bold = true;
        Walk(n->children, s, depth);
      } else if (tag == "i" || tag == "em") {
        Style s = style;
        s.italic = true;
        Walk(n->children, s, depth);
      } else if (tag == "a" || tag == "button") {
        Style s = style;
        s.action = static_cast<int>(doc_->actions.size());
        doc_->actions.push_back(Action{Attr(n, "href"), Attr(n, "target"), Attr(n, "onclick"), tag == "button"});
        Walk(n->children, s, depth);
      } else if (tag == "iframe" || tag == "img") {
        Close();
        Block b;
        b.kind = tag == "iframe" ? BlockKind::kIframe : BlockKind::kImg;
        b.src = Attr(n, "src");
        b.width = PixelAttr(Attr(n, "width"));
        b.height = PixelAttr(Attr(n, "height"));
        b.depth = depth;
        doc_->blocks.push_back(std::move(b));
      } else {
        Walk(n->children, style, depth);  // span and unknown elements: their text only
      }
    }
  }

  void Close() {
    if (open_) {
      Block& b = doc_->blocks.back();
      while (!b.runs.empty() && b.runs.back().text == U" ") b.runs.pop_back();
      if (b.runs.empty() && b.kind == BlockKind::kText) doc_->blocks.pop_back();
    }
    open_ = false;
  }

 private:
  void Open(BlockKind kind, int depth) {
    Block b;
    b.kind = kind;
    b.depth = depth;
    doc_->blocks.push_back(std::move(b));
    open_ = true;
  }
  Block& Current(int depth) {
    if (!open_) Open(BlockKind::kText, depth);
    return doc_->blocks.back();
  }
  // Runs of white space collapse to one space, as in HTML.
  void AddText(const char* utf8, const Style& style) {
    std::u32string text = FromUtf8(utf8 ? utf8 : "");
    std::u32string out;
    bool space = false;
    for (char32_t c : text) {
      if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\r') {
        space = true;
        continue;
      }
      if (space && !(out.empty() && (!open_ || doc_->blocks.back().runs.empty()))) out.push_back(U' ');
      space = false;
      out.push_back(c);
    }
    if (space && !out.empty()) out.push_back(U' ');
    if (out.empty()) {
      if (space && open_ && !doc_->blocks.back().runs.empty()) {
        doc_->blocks.back().runs.push_back(Run{U" ", style.bold, style.italic, style.action});
      }
      return;
    }
    Current(0).runs.push_back(Run{std::move(out), style.bold, style.italic, style.action});
  }

  PageDoc* doc_;
  bool open_ = false;
};

}  // namespace

void ApplyBodyStyle(std::string_view style, PageDoc* doc) {
  size_t pos = 0;
  while (pos < style.size()) {
    size_t end = style.find(';', pos);
    if (end == std::string_view::npos) end = style.size();
    std::string_view decl = style.substr(pos, end - pos);
    pos = end + 1;
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name;
    for (char c : decl.substr(0, colon))
      if (c != ' ' && c != '\t') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string value(decl.substr(colon + 1));
    int px = PixelAttr(value.substr(
        value.find_first_not_of(" \t") == std::string::npos ? value.size() : value.find_first_not_of(" \t")));
    if (name == "width") doc->style_width = px;
    if (name == "height") doc->style_height = px;
  }
}

PageDoc ParsePage(std::string_view html) {
  PageDoc doc;
  htmlDocPtr tree = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                   HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (tree == nullptr) return doc;
  Builder builder(&doc);
  builder.Walk(xmlDocGetRootElement(tree), Style{}, 0);
  builder.Close();
  xmlFreeDoc(tree);
  return doc;
}

}  // namespace kit_web
