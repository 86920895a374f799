// The page reader: one pass over the bytes, no tree. Tags are read as HTML tokenizes them
// (comments, raw-text elements, quoted attributes), open elements are kept on a stack that
// gives each piece of text its style, and blocks are written as the tags arrive. Every step
// looks at each byte a bounded number of times, so time and memory follow the page's size
// whatever its shape: deep nesting, many or long attributes, stray end tags.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kit/web/page.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

// Open elements kept; a deeper element's tags are dropped and its text goes to the deepest kept.
constexpr size_t kMaxDepth = 256;
// A kept attribute value longer than this is taken as absent.
constexpr size_t kMaxAttributeBytes = 64u << 10;

enum class Tag : uint8_t {
  kOther,
  kHtml,
  kHead,
  kBody,
  kTitle,
  kScript,
  kStyle,
  kTextarea,
  kH1,
  kH2,
  kH3,
  kP,
  kDiv,
  kUl,
  kOl,
  kLi,
  kBr,
  kBold,
  kItalic,
  kA,
  kButton,
  kIframe,
  kImg,
  kVoid,  // meta, link, hr, input and the other elements without content
};

Tag Classify(std::string_view name) {
  static const std::unordered_map<std::string_view, Tag> kTags = {
      {"html", Tag::kHtml},
      {"head", Tag::kHead},
      {"body", Tag::kBody},
      {"title", Tag::kTitle},
      {"script", Tag::kScript},
      {"style", Tag::kStyle},
      {"textarea", Tag::kTextarea},
      {"h1", Tag::kH1},
      {"h2", Tag::kH2},
      {"h3", Tag::kH3},
      {"p", Tag::kP},
      {"div", Tag::kDiv},
      {"ul", Tag::kUl},
      {"ol", Tag::kOl},
      {"li", Tag::kLi},
      {"br", Tag::kBr},
      {"b", Tag::kBold},
      {"strong", Tag::kBold},
      {"i", Tag::kItalic},
      {"em", Tag::kItalic},
      {"a", Tag::kA},
      {"button", Tag::kButton},
      {"iframe", Tag::kIframe},
      {"img", Tag::kImg},
      {"meta", Tag::kVoid},
      {"link", Tag::kVoid},
      {"hr", Tag::kVoid},
      {"input", Tag::kVoid},
      {"area", Tag::kVoid},
      {"base", Tag::kVoid},
      {"col", Tag::kVoid},
      {"embed", Tag::kVoid},
      {"param", Tag::kVoid},
      {"source", Tag::kVoid},
      {"track", Tag::kVoid},
      {"wbr", Tag::kVoid},
      {"keygen", Tag::kVoid},
  };
  auto it = kTags.find(name);
  return it == kTags.end() ? Tag::kOther : it->second;
}

bool IsHeading(Tag t) { return t == Tag::kH1 || t == Tag::kH2 || t == Tag::kH3; }
// Elements whose start or end begins a new block.
bool IsBlock(Tag t) {
  return IsHeading(t) || t == Tag::kP || t == Tag::kDiv || t == Tag::kUl || t == Tag::kLi || t == Tag::kBody ||
         t == Tag::kHtml;
}
bool IsInline(Tag t) {
  return t == Tag::kBold || t == Tag::kItalic || t == Tag::kA || t == Tag::kButton || t == Tag::kOther;
}
// Elements whose content is text up to their own end tag.
bool IsRawText(Tag t) {
  return t == Tag::kScript || t == Tag::kStyle || t == Tag::kTitle || t == Tag::kTextarea || t == Tag::kIframe;
}
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int PixelAttr(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  return v > 0 && v < 100000 ? static_cast<int>(v) : 0;
}

// Named references the pages use; any other name stays as written, as an unknown one does.
char32_t NamedReference(std::string_view name) {
  static const std::unordered_map<std::string_view, char32_t> kNames = {
      {"amp", U'&'},     {"lt", U'<'},     {"gt", U'>'},      {"quot", U'"'},     {"apos", U'\''},   {"nbsp", 0xA0},
      {"copy", 0xA9},    {"reg", 0xAE},    {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
      {"laquo", 0xAB},   {"raquo", 0xBB},  {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
      {"middot", 0xB7},  {"bull", 0x2022}, {"times", 0xD7},   {"divide", 0xF7},   {"euro", 0x20AC},  {"yen", 0xA5},
      {"pound", 0xA3},   {"cent", 0xA2},   {"sect", 0xA7},    {"deg", 0xB0},      {"plusmn", 0xB1},  {"para", 0xB6},
      {"shy", 0xAD},     {"ensp", 0x2002}, {"emsp", 0x2003},  {"thinsp", 0x2009}, {"zwnj", 0x200C},  {"zwj", 0x200D},
      {"larr", 0x2190},  {"rarr", 0x2192}, {"uarr", 0x2191},  {"darr", 0x2193},   {"auml", 0xE4},    {"ouml", 0xF6},
      {"uuml", 0xFC},    {"Auml", 0xC4},   {"Ouml", 0xD6},    {"Uuml", 0xDC},     {"szlig", 0xDF},   {"eacute", 0xE9},
      {"egrave", 0xE8},  {"agrave", 0xE0}, {"ccedil", 0xE7},  {"iexcl", 0xA1},    {"iquest", 0xBF},  {"hearts", 0x2665},
      {"check", 0x2713},
  };
  auto it = kNames.find(name);
  return it == kNames.end() ? 0 : it->second;
}

// Text with character references decoded, from UTF-8 bytes.
void AppendDecoded(std::string_view raw, std::u32string* out) {
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      AppendUtf8(raw.substr(i), out);
      return;
    }
    AppendUtf8(raw.substr(i, amp - i), out);
    i = amp + 1;
    if (i < raw.size() && raw[i] == '#') {
      size_t j = i + 1;
      const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
      if (hex) ++j;
      const size_t digits_start = j;
      uint32_t value = 0;
      while (j < raw.size()) {
        const char c = raw[j];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : !hex                 ? -1
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) break;
        value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
        ++j;
      }
      if (j == digits_start) {
        out->push_back(U'&');  // no digits: the text as written
        continue;
      }
      if (j < raw.size() && raw[j] == ';') ++j;
      const bool bad = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
      out->push_back(bad ? 0xFFFD : static_cast<char32_t>(value));
      i = j;
      continue;
    }
    size_t j = i;
    while (j < raw.size() && j - i < 8 && IsAlpha(raw[j])) ++j;
    const char32_t named = j < raw.size() && raw[j] == ';' ? NamedReference(raw.substr(i, j - i)) : 0;
    if (named == 0) {
      out->push_back(U'&');
      continue;
    }
    out->push_back(named);
    i = j + 1;
  }
}

struct Style {
  bool bold = false;
  bool italic = false;
  int action = -1;
};

struct Open {
  Tag tag = Tag::kOther;
  std::string name;
  Style style;
  int depth = 0;  // list nesting of the element's content
  bool hidden = false;
};

// The attributes the engine reads; the first of each name counts, as in HTML.
struct Attributes {
  enum Index { kHref, kTarget, kOnclick, kSrc, kWidth, kHeight, kStyle, kCount };
  std::array<std::string, kCount> value;
  std::array<bool, kCount> seen{};
  const std::string& operator[](Index i) const { return value[i]; }
  void Clear() {
    for (auto& v : value) v.clear();
    seen.fill(false);
  }
};

int AttributeIndex(std::string_view name) {
  static constexpr std::string_view kNames[] = {"href", "target", "onclick", "src", "width", "height", "style"};
  for (int i = 0; i < Attributes::kCount; ++i)
    if (kNames[i] == name) return i;
  return -1;
}

class Reader {
 public:
  Reader(std::string_view html, PageDoc* doc) : html_(html), doc_(doc) { stack_.reserve(64); }

  void Read() {
    size_t pos = 0;
    while (pos < html_.size()) {
      const size_t lt = html_.find('<', pos);
      if (lt == std::string_view::npos) {
        Text(html_.substr(pos));
        break;
      }
      if (lt > pos) Text(html_.substr(pos, lt - pos));
      pos = Markup(lt);
    }
    Close();
  }

 private:
  // Reads the markup at `lt` (a '<'); answers where reading goes on.
  size_t Markup(size_t lt) {
    const size_t n = html_.size();
    size_t i = lt + 1;
    if (i < n && html_[i] == '!') {
      if (html_.compare(i, 3, "!--") == 0) {
        const size_t end = html_.find("-->", lt + 2);
        return end == std::string_view::npos ? n : end + 3;
      }
      const size_t end = html_.find('>', i);
      return end == std::string_view::npos ? n : end + 1;
    }
    if (i < n && html_[i] == '?') {
      const size_t end = html_.find('>', i);
      return end == std::string_view::npos ? n : end + 1;
    }
    const bool end_tag = i < n && html_[i] == '/';
    if (end_tag) ++i;
    if (i >= n || !IsAlpha(html_[i])) {
      if (end_tag) {  // "</>" and "</ 3>" are dropped as comments
        const size_t end = html_.find('>', i);
        return end == std::string_view::npos ? n : end + 1;
      }
      Text("<");
      return lt + 1;
    }
    name_.clear();
    while (i < n && !IsSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') name_.push_back(Lower(html_[i++]));
    attributes_.Clear();
    bool self_closing = false;
    i = ReadAttributes(i, end_tag, &self_closing);
    const Tag tag = Classify(name_);
    if (end_tag) {
      EndTag(tag, name_);
      return i;
    }
    StartTag(tag, self_closing);
    if (IsRawText(tag) && !self_closing) return RawText(tag, i);
    return i;
  }

  // Reads attributes up to and past the tag's '>'; keeps only those the engine uses.
  size_t ReadAttributes(size_t i, bool discard, bool* self_closing) {
    const size_t n = html_.size();
    while (i < n) {
      const char c = html_[i];
      if (c == '>') return i + 1;
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      if (c == '/') {
        *self_closing = i + 1 < n && html_[i + 1] == '>';
        ++i;
        continue;
      }
      *self_closing = false;
      const size_t name_start = i;
      ++i;  // a name may begin with '='
      while (i < n && !IsSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=') ++i;
      const std::string_view name = html_.substr(name_start, i - name_start);
      while (i < n && IsSpace(html_[i])) ++i;
      std::string_view value;
      if (i < n && html_[i] == '=') {
        ++i;
        while (i < n && IsSpace(html_[i])) ++i;
        if (i < n && (html_[i] == '"' || html_[i] == '\'')) {
          const size_t close = html_.find(html_[i], i + 1);
          const size_t end = close == std::string_view::npos ? n : close;
          value = html_.substr(i + 1, end - i - 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          const size_t start = i;
          while (i < n && !IsSpace(html_[i]) && html_[i] != '>') ++i;
          value = html_.substr(start, i - start);
        }
      }
      if (discard || name.size() > 8) continue;
      char lowered[8];
      for (size_t k = 0; k < name.size(); ++k) lowered[k] = Lower(name[k]);
      const int index = AttributeIndex(std::string_view(lowered, name.size()));
      if (index < 0 || attributes_.seen[static_cast<size_t>(index)]) continue;
      attributes_.seen[static_cast<size_t>(index)] = true;
      if (value.size() > kMaxAttributeBytes) continue;
      decoded_.clear();
      AppendDecoded(value, &decoded_);
      attributes_.value[static_cast<size_t>(index)] = ToUtf8(decoded_);
    }
    return n;
  }

  // The content of a raw-text element: up to its end tag, which is then read as markup.
  size_t RawText(Tag tag, size_t i) {
    const std::string name = name_;
    const size_t n = html_.size();
    size_t pos = i;
    size_t end = n;
    while (pos < n) {
      const size_t lt = html_.find("</", pos);
      if (lt == std::string_view::npos) break;
      size_t k = 0;
      while (k < name.size() && lt + 2 + k < n && Lower(html_[lt + 2 + k]) == name[k]) ++k;
      const size_t after = lt + 2 + k;
      if (k == name.size() && (after >= n || IsSpace(html_[after]) || html_[after] == '/' || html_[after] == '>')) {
        end = lt;
        break;
      }
      pos = lt + 2;
    }
    if (tag == Tag::kTextarea) Text(html_.substr(i, end - i));
    return end;
  }

  const Open* Top() const { return stack_.empty() ? nullptr : &stack_.back(); }
  Style CurrentStyle() const { return stack_.empty() ? Style{} : stack_.back().style; }
  int CurrentDepth() const { return stack_.empty() ? 0 : stack_.back().depth; }
  bool Hidden() const { return !stack_.empty() && stack_.back().hidden; }

  // Closes the innermost open `tag` when only elements of `through` lie above it.
  template <typename Pred>
  void CloseOpen(Tag tag, Pred through) {
    if (auto it = open_.find(Key(tag, {})); it == open_.end() || it->second == 0) return;
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].tag == tag) {
        PopTo(k);
        return;
      }
      if (!through(stack_[k].tag)) return;
    }
  }

  void StartTag(Tag tag, bool self_closing) {
    if (Top() != nullptr && Top()->tag == Tag::kHead && tag != Tag::kTitle && tag != Tag::kScript &&
        tag != Tag::kStyle && tag != Tag::kVoid)
      PopTo(stack_.size() - 1);  // body content ends the head
    if (IsBlock(tag) || tag == Tag::kIframe || tag == Tag::kImg) CloseOpen(Tag::kP, IsInline);
    if (IsHeading(tag) && Top() != nullptr && IsHeading(Top()->tag)) PopTo(stack_.size() - 1);
    if (tag == Tag::kLi) CloseOpen(Tag::kLi, [](Tag t) { return t != Tag::kUl && t != Tag::kOl; });

    const int depth = CurrentDepth();
    if (tag == Tag::kBr) {
      if (!Hidden()) Current(depth).runs.push_back(Run{u"\n", false, false, -1});
      return;
    }
    if (tag == Tag::kVoid) return;
    if (tag == Tag::kIframe || tag == Tag::kImg) {
      if (!Hidden()) {
        Close();
        Block b;
        b.kind = tag == Tag::kIframe ? BlockKind::kIframe : BlockKind::kImg;
        b.src = attributes_[Attributes::kSrc];
        b.width = PixelAttr(attributes_[Attributes::kWidth]);
        b.height = PixelAttr(attributes_[Attributes::kHeight]);
        b.depth = depth;
        doc_->blocks.push_back(std::move(b));
      }
      if (tag == Tag::kImg) return;
    }
    if (self_closing && tag == Tag::kOther) return;  // "<x/>" of a foreign element holds nothing
    if (stack_.size() >= kMaxDepth) {
      ++dropped_[name_];
      return;
    }
    Open open;
    open.tag = tag;
    if (tag == Tag::kOther) open.name = name_;
    open.style = CurrentStyle();
    open.depth = depth;
    open.hidden = Hidden() || tag == Tag::kHead || tag == Tag::kTitle || tag == Tag::kScript || tag == Tag::kStyle ||
                  tag == Tag::kIframe;
    if (!open.hidden) {
      if (tag == Tag::kBody) ApplyBodyStyle(attributes_[Attributes::kStyle], doc_);
      if (IsBlock(tag)) Close();
      if (IsHeading(tag)) {
        Begin(tag == Tag::kH1 ? BlockKind::kH1 : tag == Tag::kH2 ? BlockKind::kH2 : BlockKind::kH3, depth);
        open.style.bold = true;
      } else if (tag == Tag::kLi) {
        Begin(BlockKind::kListItem, depth);
      } else if (tag == Tag::kUl) {
        open.depth = depth + 1;
      } else if (tag == Tag::kBold) {
        open.style.bold = true;
      } else if (tag == Tag::kItalic) {
        open.style.italic = true;
      } else if (tag == Tag::kA || tag == Tag::kButton) {
        open.style.action = static_cast<int>(doc_->actions.size());
        doc_->actions.push_back(Action{attributes_[Attributes::kHref], attributes_[Attributes::kTarget],
                                       attributes_[Attributes::kOnclick], tag == Tag::kButton});
      }
    }
    ++open_[Key(tag, name_)];
    stack_.push_back(std::move(open));
  }

  void EndTag(Tag tag, const std::string& name) {
    if (tag == Tag::kBr) {  // "</br>" is a line break, as in HTML
      StartTag(Tag::kBr, false);
      return;
    }
    if (auto it = dropped_.find(name); it != dropped_.end() && it->second > 0) {
      --it->second;
      return;
    }
    auto it = open_.find(Key(tag, name));
    if (it == open_.end() || it->second == 0) {
      if (tag == Tag::kP && !Hidden()) Close();  // a stray "</p>" still ends a paragraph
      return;
    }
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].tag == tag && (tag != Tag::kOther || stack_[k].name == name)) {
        PopTo(k);
        return;
      }
    }
  }

  // Pops the element at `index` and everything above it.
  void PopTo(size_t index) {
    while (stack_.size() > index) {
      Open& top = stack_.back();
      --open_[Key(top.tag, top.name)];
      const bool block = IsBlock(top.tag) && !top.hidden;
      stack_.pop_back();
      if (block) Close();
    }
  }

  static std::string Key(Tag tag, const std::string& name) {
    return tag == Tag::kOther ? name : std::string(1, static_cast<char>(static_cast<int>(tag) + 1));
  }

  void Close() {
    if (open_block_) {
      Block& b = doc_->blocks.back();
      while (!b.runs.empty() && b.runs.back().text == u" ") b.runs.pop_back();
      if (b.runs.empty() && b.kind == BlockKind::kText) doc_->blocks.pop_back();
    }
    open_block_ = false;
  }

  void Begin(BlockKind kind, int depth) {
    Block b;
    b.kind = kind;
    b.depth = depth;
    doc_->blocks.push_back(std::move(b));
    open_block_ = true;
  }

  Block& Current(int depth) {
    if (!open_block_) Begin(BlockKind::kText, depth);
    return doc_->blocks.back();
  }

  // Runs of white space collapse to one space, as in HTML.
  void Text(std::string_view raw) {
    if (Hidden()) return;
    const Style style = CurrentStyle();
    decoded_.clear();
    AppendDecoded(raw, &decoded_);
    // No space at a block's start, nor after text that already ends in one.
    const bool after_space =
        !open_block_ || doc_->blocks.back().runs.empty() || doc_->blocks.back().runs.back().text.back() == u' ';
    std::u16string out;
    out.reserve(decoded_.size());  // an exact fit for most texts: no doubling slack kept in the page
    bool space = false;
    for (char32_t c : decoded_) {
      if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f') {
        space = true;
        continue;
      }
      if (space && !(out.empty() && after_space)) out.push_back(u' ');
      space = false;
      AppendUtf16(c, &out);
    }
    if (space && !out.empty()) out.push_back(u' ');
    if (out.empty()) {
      if (space && !after_space) {
        doc_->blocks.back().runs.push_back(Run{u" ", style.bold, style.italic, style.action});
      }
      return;
    }
    std::vector<Run>& runs = Current(0).runs;
    // Text split by dropped tags or comments joins the run before it when it looks the same.
    if (!runs.empty() && runs.back().bold == style.bold && runs.back().italic == style.italic &&
        runs.back().action == style.action && runs.back().text != u"\n") {
      runs.back().text += out;
      return;
    }
    runs.push_back(Run{std::move(out), style.bold, style.italic, style.action});
  }

  std::string_view html_;
  PageDoc* doc_;
  std::vector<Open> stack_;
  std::unordered_map<std::string, int> open_;     // open elements by name
  std::unordered_map<std::string, int> dropped_;  // dropped start tags past the depth limit, by name
  std::string name_;
  Attributes attributes_;
  std::u32string decoded_;
  bool open_block_ = false;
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
      if (c != ' ' && c != '\t') name.push_back(Lower(c));
    std::string_view value = decl.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    int px = PixelAttr(std::string(value.substr(0, 16)));
    if (name == "width") doc->style_width = px;
    if (name == "height") doc->style_height = px;
  }
}

PageDoc ParsePage(std::string_view html) {
  PageDoc doc;
  Reader(html, &doc).Read();
  return doc;
}

}  // namespace kit_web
