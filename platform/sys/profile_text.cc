/*
 * Looks up and edits ini entries directly in one string, using offsets instead of a parsed tree.
 * Get, Set and RemoveKey go through FindSection and then FindKey, which step from line to line
 * with LineAt and interpret each with SectionName and ParseEntry. The ranges, lines and views they
 * return refer to the current text_, so any edit makes them stale and they must be looked up
 * afresh. Set runs IsValidEntry first, so a refused entry leaves the text as it was.
 */
#include "platform/sys/profile_text.h"

namespace sarnovel::platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The section name of a header line, or nullopt for other lines.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
  const std::u16string_view t = Trim(line);
  if (t.empty() || t.front() != u'[') return std::nullopt;
  std::u16string_view name = t.substr(1);
  const auto close = name.find(u']');
  // Text behind the ']' is ignored, and a header without one takes the rest of its line: "[App] x"
  // and "[App" both name "App".
  if (close != std::u16string_view::npos) name = name.substr(0, close);
  return Trim(name);
}

// Both views point into the line that was parsed and are valid only as long as that text is
// unchanged.
struct Entry {
  std::u16string_view key;
  std::u16string_view value;
};

std::optional<Entry> ParseEntry(std::u16string_view line) {
  const std::u16string_view t = Trim(line);
  if (t.empty() || t.front() == u';' || t.front() == u'#' || t.front() == u'[') return std::nullopt;
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A ';' further along
  // stays part of the value.
  const auto eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

}  // namespace

// Maps one code unit to exactly one code unit, which is why EqualsFolded may reject names of
// different lengths at once.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, which sits among the lower-case letters but has no upper case.
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // 0x3B1 becomes 0x391. 0x3C2 is left out because subtracting 0x20 would give 0x3A2, which is no
  // letter; it folds with the ordinary sigma instead.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // This block lies 0x50 above its capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

ProfileText ProfileText::Parse(std::u16string text) {
  ProfileText p;
  p.text_ = std::move(text);
  const Line first = p.LineAt(0);
  // `next` exceeds `end` only if the line has a break; otherwise the default newline_ stays.
  if (first.next > first.end) p.newline_.assign(p.text_, first.end, first.next - first.end);
  return p;
}

// For "a\r\nb" from 0 this gives begin 0, end 1, next 3. Any `begin` inside the text yields a
// larger `next`, which is what makes the walking loops end.
ProfileText::Line ProfileText::LineAt(size_t begin) const {
  const char16_t* const data = text_.data();
  const size_t size = text_.size();
  size_t end = begin;
  while (end < size && data[end] != u'\n' && data[end] != u'\r') ++end;
  size_t next = end;
  if (next < size) next += (data[next] == u'\r' && next + 1 < size && data[next + 1] == u'\n') ? 2 : 1;
  return Line{begin, end, next};
}

std::u16string_view ProfileText::TextOf(const Line& line) const {
  return std::u16string_view(text_).substr(line.begin, line.end - line.begin);
}

// The break goes in front only at the end of a non-empty text whose last line has none. An empty
// text therefore does not start with a blank line.
void ProfileText::InsertLine(size_t at, std::u16string_view line) {
  std::u16string piece;
  // Lines are only added behind terminated ones, so the file never runs two lines together.
  if (at == text_.size() && at > 0 && text_.back() != u'\n' && text_.back() != u'\r') piece = newline_;
  piece += line;
  piece += newline_;
  text_.insert(at, piece);
}

std::optional<ProfileText::Range> ProfileText::FindSection(std::u16string_view section) const {
  const std::u16string_view wanted = Trim(section);
  for (size_t at = 0; at < text_.size();) {
    const Line line = LineAt(at);
    at = line.next;
    const auto name = SectionName(TextOf(line));
    if (!name || !EqualsFolded(*name, wanted)) continue;
    size_t end = line.next;
    while (end < text_.size()) {
      const Line next = LineAt(end);
      // Any header ends the section, even one of the same name, so repeated sections are not
      // merged.
      if (SectionName(TextOf(next))) break;
      end = next.next;
    }
    return Range{line, end};
  }
  return std::nullopt;
}

std::optional<ProfileText::Line> ProfileText::FindKey(const Range& range, std::u16string_view key) const {
  const std::u16string_view wanted = Trim(key);
  const char16_t first = wanted.empty() ? u'\0' : FoldCase(wanted.front());
  for (size_t at = range.header.next; at < range.end;) {
    // A line whose first character cannot start the key is passed over unparsed.
    size_t start = at;
    while (start < range.end && IsBlank(text_[start])) ++start;
    // Blank lines and most comments drop out here too, as their first character differs from the
    // key's. An empty key skips this shortcut and has each line parsed.
    if (!wanted.empty() && start < range.end && FoldCase(text_[start]) != first) {
      at = LineAt(start).next;
      continue;
    }
    const Line line = LineAt(at);
    at = line.next;
    const auto e = ParseEntry(TextOf(line));
    if (e && EqualsFolded(e->key, wanted)) return line;
  }
  return std::nullopt;
}

std::optional<std::u16string> ProfileText::Get(std::u16string_view section, std::u16string_view key) const {
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  const auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  // Safe to dereference, because FindKey returns only lines that ParseEntry accepted.
  std::u16string_view v = ParseEntry(TextOf(*at))->value;
  // The length check keeps a lone quote as it is, while a value of just two quotes becomes empty.
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\'')) {
    v = v.substr(1, v.size() - 2);
  }
  return std::u16string(v);
}

bool ProfileText::IsValidEntry(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  auto has_break = [](std::u16string_view s) {
    // The explicit length 3 brings the NUL into the set; a plain literal would end before it.
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
  };
  if (has_break(section) || has_break(key) || has_break(value)) return false;
  if (section.find(u']') != std::u16string_view::npos) return false;
  // The reader trims blanks and one matching pair of quotes off a value.
  if (Trim(value).size() != value.size()) return false;
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\'')) {
    return false;
  }
  // Unlike a value, a key may have blanks at its ends, since Set trims it before writing.
  const std::u16string_view k = Trim(key);
  if (k.empty() || k.find(u'=') != std::u16string_view::npos) return false;
  return k.front() != u'[' && k.front() != u';' && k.front() != u'#';
}

bool ProfileText::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (!IsValidEntry(section, key, value)) return false;
  std::u16string line;
  const auto range = FindSection(section);
  if (range) {
    if (const auto at = FindKey(*range, key)) {
      line.assign(ParseEntry(TextOf(*at))->key);  // keep the spelling found in the file
      line += u'=';
      line += value;
      // Replaces the text but not the break, so a file with mixed breaks keeps them. Blanks around
      // the key and '=' are lost: "x = 1" set to 10 becomes "x=10". `line` already owns its copy
      // of the key, so changing text_ cannot disturb it.
      text_.replace(at->begin, at->end - at->begin, line);
      return true;
    }
    // After the last non-blank line, so a blank line that separates sections stays last.
    size_t insert_at = range->header.next;
    // In "[A]\nx=10\n\n[B]\n" the section ends at 10, but the last non-blank line ends at 9, so
    // the new key goes in at 9, ahead of the blank line.
    for (size_t at = range->header.next; at < range->end;) {
      const Line l = LineAt(at);
      at = l.next;
      if (!Trim(TextOf(l)).empty()) insert_at = l.next;
    }
    line.assign(Trim(key));
    line += u'=';
    line += value;
    InsertLine(insert_at, line);
    return true;
  }
  std::u16string header = u"[";
  header += Trim(section);
  header += u']';
  InsertLine(text_.size(), header);
  line.assign(Trim(key));
  line += u'=';
  line += value;
  // text_.size() is read again, so the entry lands behind the header just added.
  InsertLine(text_.size(), line);
  return true;
}

bool ProfileText::RemoveKey(std::u16string_view section, std::u16string_view key) {
  const auto range = FindSection(section);
  if (!range) return false;
  const auto at = FindKey(*range, key);
  if (!at) return false;
  // Takes the break along, so no blank line remains. A later duplicate of the key, if there is
  // one, is what Get finds from then on.
  text_.erase(at->begin, at->next - at->begin);
  return true;
}

bool ProfileText::RemoveSection(std::u16string_view section) {
  const auto range = FindSection(section);
  if (!range) return false;
  // Comments and blank lines up to the next header go as well.
  text_.erase(range->header.begin, range->end - range->header.begin);
  return true;
}

}  // namespace sarnovel::platform
