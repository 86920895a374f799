// The text model of a private-profile (ini) file: its lines, looked up and edited in place.
//
// Rules: a line whose first non-blank character is '[' opens a section named by the text up to
// ']' (trimmed); "key=value" lines belong to the section above them; keys and values are
// trimmed of blanks and tabs; lines starting with ';' or '#', blank lines and lines without
// '=' are kept but are no entries. Section and key names compare without case (FoldCase); the
// first matching section and, inside it, the first matching key win. Edits touch only the line
// they change, so comments, order and spelling of everything else survive.
//
// The model is the text itself: a look-up or an edit walks its lines once, without copying or
// splitting them, so time and memory stay linear in the file's size whatever its lines are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::platform {

// Case folding for name comparison: ASCII, Latin-1, Greek and Cyrillic letters map to their
// upper-case forms; everything else compares exactly. No locale is consulted.
char16_t FoldCase(char16_t c);
bool EqualsFolded(std::u16string_view a, std::u16string_view b);

class ProfileText {
 public:
  // Lines end at CR LF, LF or CR, each keeping its own break; the first break seen becomes the
  // style for lines this model adds (CR LF when there is none).
  static ProfileText Parse(std::u16string text);

  // The text with the edits made: Serialize(Parse(t)) == t for every text. A line added after
  // an unterminated last line first gives that line a break.
  const std::u16string& Serialize() const { return text_; }

  // The value of the first `key` in the first `section`; nullopt when either is missing.
  // A value wrapped in a matching pair of double or single quotes is returned without them.
  std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) const;

  // Sets the key's value: replaces its line when present, else adds "key=value" after the
  // section's last non-blank line, else appends the section. False when the names or the
  // value would not read back as one line (see IsValidEntry); nothing is changed then.
  bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  // Removes the key's line; true when there was one.
  bool RemoveKey(std::u16string_view section, std::u16string_view key);

  // Removes the first matching section with its lines; true when there was one.
  bool RemoveSection(std::u16string_view section);

  // True when section, key and value can be stored as written: no line breaks or NULs
  // anywhere, no ']' in the section, no '=' in the key, a key that does not begin with
  // '[', ';' or '#' and is not blank, and a value without blanks or tabs at its ends and not
  // wrapped in one matching pair of '"' or '\'' (the reader would take those off).
  static bool IsValidEntry(std::u16string_view section, std::u16string_view key, std::u16string_view value);

 private:
  // One line: [begin, end) is its text, [end, next) its break.
  struct Line {
    size_t begin;
    size_t end;
    size_t next;
  };
  struct Range {
    Line header;  // the section line
    size_t end;   // where the next section line starts, or the text's end
  };
  Line LineAt(size_t begin) const;
  std::optional<Range> FindSection(std::u16string_view section) const;
  std::optional<Line> FindKey(const Range& range, std::u16string_view key) const;
  std::u16string_view TextOf(const Line& line) const;
  // Inserts `line` and a break at `at`, the start of a line or the text's end.
  void InsertLine(size_t at, std::u16string_view line);

  std::u16string text_;
  std::u16string newline_ = u"\r\n";
};

}  // namespace sarnovel::platform
