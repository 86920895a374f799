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
  if (close != std::u16string_view::npos) name = name.substr(0, close);
  return Trim(name);
}

struct Entry {
  std::u16string_view key;
  std::u16string_view value;
};

std::optional<Entry> ParseEntry(std::u16string_view line) {
  const std::u16string_view t = Trim(line);
  if (t.empty() || t.front() == u';' || t.front() == u'#' || t.front() == u'[') return std::nullopt;
  const auto eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

}  // namespace

char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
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

ProfileText ProfileText::Parse(std::u16string_view text) {
  ProfileText p;
  bool style_seen = false;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') {
      ++i;
      continue;
    }
    const size_t brk = (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
    p.lines_.push_back({std::u16string(text.substr(start, i - start)), std::u16string(text.substr(i, brk))});
    if (!style_seen) {
      p.newline_ = p.lines_.back().brk;
      style_seen = true;
    }
    i += brk;
    start = i;
  }
  if (start < text.size()) p.lines_.push_back({std::u16string(text.substr(start)), u""});
  return p;
}

std::u16string ProfileText::Serialize() const {
  std::u16string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.brk;
  }
  return out;
}

void ProfileText::InsertLine(size_t at, std::u16string text) {
  // Lines are only added behind terminated ones, so the file never runs two lines together.
  if (at > 0 && lines_[at - 1].brk.empty()) lines_[at - 1].brk = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), newline_});
}

std::optional<ProfileText::Range> ProfileText::FindSection(std::u16string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i].text);
    if (!name || !EqualsFolded(*name, Trim(section))) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !SectionName(lines_[end].text)) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> ProfileText::FindKey(const Range& range, std::u16string_view key) const {
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const auto e = ParseEntry(lines_[i].text);
    if (e && EqualsFolded(e->key, Trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::u16string> ProfileText::Get(std::u16string_view section, std::u16string_view key) const {
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  const auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  std::u16string_view v = ParseEntry(lines_[*at].text)->value;
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\'')) {
    v = v.substr(1, v.size() - 2);
  }
  return std::u16string(v);
}

bool ProfileText::IsValidEntry(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  auto has_break = [](std::u16string_view s) {
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
  };
  if (has_break(section) || has_break(key) || has_break(value)) return false;
  if (section.find(u']') != std::u16string_view::npos) return false;
  // The reader trims blanks and one matching pair of quotes off a value.
  if (Trim(value).size() != value.size()) return false;
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\'')) {
    return false;
  }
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
      line.assign(ParseEntry(lines_[*at].text)->key);  // keep the spelling found in the file
      line += u'=';
      line += value;
      lines_[*at].text = std::move(line);
      return true;
    }
    // After the last non-blank line, so a blank line that separates sections stays last.
    size_t insert_at = range->end;
    while (insert_at > range->header + 1 && Trim(lines_[insert_at - 1].text).empty()) --insert_at;
    line.assign(Trim(key));
    line += u'=';
    line += value;
    InsertLine(insert_at, std::move(line));
    return true;
  }
  std::u16string header = u"[";
  header += Trim(section);
  header += u']';
  InsertLine(lines_.size(), std::move(header));
  line.assign(Trim(key));
  line += u'=';
  line += value;
  InsertLine(lines_.size(), std::move(line));
  return true;
}

bool ProfileText::RemoveKey(std::u16string_view section, std::u16string_view key) {
  const auto range = FindSection(section);
  if (!range) return false;
  const auto at = FindKey(*range, key);
  if (!at) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool ProfileText::RemoveSection(std::u16string_view section) {
  const auto range = FindSection(section);
  if (!range) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  return true;
}

}  // namespace sarnovel::platform
