#include "kit/translator/package_scan.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/utf.h"

namespace SOUI {
namespace {

using sarnovel::platform::kUtf8Bom;
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The named references, each with the character it stands for.
constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
};

// Byte classes: what ends a run of plain text (markup, a reference, and what a parser would
// rewrite or stop at), what ends an attribute value, blanks, and name characters.
enum : uint8_t { kTextStop = 1, kValueStop = 2, kBlank = 4, kNameStart = 8, kNameChar = 16 };
constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'<', '&', '\r', '\0'}) t[c] |= kTextStop | kValueStop;
  for (unsigned char c : {'\n', '\t', '"', '\''}) t[c] |= kValueStop;
  for (unsigned char c : {' ', '\n', '\t', '\r'}) t[c] |= kBlank;
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':') t[c] |= kNameStart | kNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[c] |= kNameChar;
  }
  return t;
}();

bool Is(char c, uint8_t cls) { return kClass[static_cast<unsigned char>(c)] & cls; }

// The first byte from `at` that ends a run of plain text, `end` when none does. Texts are most
// of a document's bytes, so they are searched 16 bytes at a time where the machine can.
const char* FindTextStop(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  for (; end - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
    if (const int bits = _mm_movemask_epi8(hit)) return at + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  while (at != end && !Is(*at, kTextStop)) ++at;
  return at;
}

// An attribute the caller reads; the first of each name must be the only one.
struct Wanted {
  std::string_view name;
  PackageText* value;
  bool seen = false;
};

class Scanner {
 public:
  explicit Scanner(std::string_view document)
      : begin_(document.data()), at_(document.data()), end_(document.data() + document.size()) {}

  bool AtEnd() const { return at_ == end_; }

  bool Literal(std::string_view s) {
    if (static_cast<size_t>(end_ - at_) < s.size() || std::memcmp(at_, s.data(), s.size()) != 0) return false;
    at_ += s.size();
    return true;
  }

  void SkipBlanks() {
    while (at_ != end_ && Is(*at_, kBlank)) ++at_;
  }

  // The text up to the next '<'; a blank one is empty, as a parser drops blank text.
  bool Text(PackageText* out) {
    const char* start = at_;
    bool escaped = false;
    for (;;) {
      at_ = FindTextStop(at_, end_);
      if (at_ == end_) return false;
      if (*at_ == '<') break;
      if (*at_ != '&' || !Reference()) return false;
      escaped = true;
    }
    const char* first = start;
    while (first != at_ && Is(*first, kBlank)) ++first;
    *out = first == at_ ? PackageText{} : Run(start, escaped);
    return true;
  }

  // Attributes up to the end of a start tag, keeping those `wanted` names. An element with no
  // content ("/>") sets `empty`.
  template <size_t N>
  bool Attributes(Wanted (&wanted)[N], bool* empty) {
    for (;;) {
      const char* before = at_;
      SkipBlanks();
      if (Literal(">")) {
        *empty = false;
        return true;
      }
      if (Literal("/>")) {
        *empty = true;
        return true;
      }
      if (at_ == before || at_ == end_ || !Is(*at_, kNameStart)) return false;
      const char* name = at_;
      while (at_ != end_ && Is(*at_, kNameChar)) ++at_;
      const std::string_view attr(name, static_cast<size_t>(at_ - name));
      PackageText value;
      if (!Literal("=") || !Value(&value)) return false;
      for (Wanted& w : wanted) {
        if (w.name != attr) continue;
        if (w.seen) return false;
        w.seen = true;
        *w.value = value;
      }
    }
  }

 private:
  // A quoted attribute value.
  bool Value(PackageText* out) {
    if (at_ == end_ || (*at_ != '"' && *at_ != '\'')) return false;
    const char quote = *at_++;
    const char* start = at_;
    bool escaped = false;
    for (;;) {
      while (at_ != end_ && !Is(*at_, kValueStop)) ++at_;
      if (at_ == end_) return false;
      if (*at_ == quote) break;
      if (*at_ == '"' || *at_ == '\'') {
        ++at_;
      } else if (*at_ == '&' && Reference()) {
        escaped = true;
      } else {
        return false;
      }
    }
    *out = Run(start, escaped);
    ++at_;
    return true;
  }

  // One of the named references at the cursor.
  bool Reference() {
    for (const auto& [name, c] : kEntities) {
      if (Literal(name)) return true;
    }
    return false;
  }

  PackageText Run(const char* start, bool escaped) const {
    return {static_cast<uint32_t>(start - begin_), static_cast<uint32_t>(at_ - start), escaped};
  }

  const char* begin_;
  const char* at_;
  const char* end_;
};

bool ScanFonts(Scanner& s, PackageScan* out) {
  for (;;) {
    s.SkipBlanks();
    if (s.Literal("</fonts>")) return true;
    PackageScan::Font font;
    Wanted wanted[] = {{"name", &font.name}, {"face", &font.face}};
    bool empty = false;
    if (!s.Literal("<font") || !s.Attributes(wanted, &empty) || !empty) return false;
    out->fonts.push_back(font);
  }
}

bool ScanContext(Scanner& s, PackageScan* out) {
  PackageText name;
  Wanted wanted[] = {{"name", &name}};
  bool empty = false;
  if (!s.Attributes(wanted, &empty) || empty) return false;
  const auto context = static_cast<uint32_t>(out->contexts.size());
  out->contexts.push_back(name);
  for (;;) {
    s.SkipBlanks();
    if (s.Literal("</context>")) return true;
    if (!s.Literal("<message>")) return false;
    // Filled where it stays: a message built aside and copied in costs more than its reading.
    PackageScan::Message& m = out->messages.emplace_back();
    m.context = context;
    s.SkipBlanks();
    if (!s.Literal("<source>") || !s.Text(&m.source) || !s.Literal("</source>")) return false;
    s.SkipBlanks();
    if (!s.Literal("<translation>") || !s.Text(&m.translation) || !s.Literal("</translation>")) return false;
    s.SkipBlanks();
    if (!s.Literal("</message>")) return false;
  }
}

}  // namespace

bool ScanPackage(std::string_view document, PackageScan* out) {
  if (document.size() > std::numeric_limits<uint32_t>::max()) return false;
  *out = PackageScan();
  // The shortest message the build writes takes more bytes than this.
  out->messages.reserve(document.size() / 64);
  Scanner s(document);
  s.Literal(kUtf8Bom);
  s.Literal(kDeclaration);
  s.SkipBlanks();
  Wanted wanted[] = {{"name", &out->name}, {"guid", &out->guid}};
  bool empty = false;
  if (!s.Literal("<language") || !s.Attributes(wanted, &empty) || empty) return false;
  bool fonts_seen = false;
  for (;;) {
    s.SkipBlanks();
    if (s.Literal("</language>")) break;
    if (s.Literal("<context")) {
      if (!ScanContext(s, out)) return false;
    } else if (!fonts_seen && s.Literal("<fonts>")) {
      // Only the first "fonts" element counts where the document is parsed: read one alone.
      fonts_seen = true;
      if (!ScanFonts(s, out)) return false;
    } else {
      return false;
    }
  }
  s.SkipBlanks();
  return s.AtEnd();
}

uint32_t UnescapePackageText(char* text, uint32_t size) {
  char* to = text;
  for (const char *at = text, *end = text + size; at != end;) {
    size_t taken = 1;
    char c = *at;
    if (c == '&') {
      for (const auto& [name, named] : kEntities) {
        if (static_cast<size_t>(end - at) >= name.size() && std::memcmp(at, name.data(), name.size()) == 0) {
          taken = name.size();
          c = named;
          break;
        }
      }
    }
    *to++ = c;
    at += taken;
  }
  return static_cast<uint32_t>(to - text);
}

}  // namespace SOUI
