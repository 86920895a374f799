/*
 * Recursive descent over UTF-32 text: ParseCall runs one Parser, which reads a name and its
 * parenthesised arguments and goes back into ParseCallAt for a nested call. The methods share one
 * cursor and one error string; the first failure is kept and ends the parse, so a call is handed
 * out only when no error was recorded. DescribeCall walks a finished tree the other way, into
 * text.
 */
#include "kit/web/call_parser.h"

#include <limits>
#include <optional>

#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

class Parser {
 public:
  explicit Parser(std::u32string_view text) : s_(text) {}

  // Takes one call, one optional ';' and spaces, then insists on the end of the text. For "f();
  // g()" the cursor stops on the g, so the error is "unexpected text after the call at 5" and the
  // parsed f is dropped.
  ParsedScript Run() {
    ParsedScript out;
    auto call = ParseCallAt();
    if (call) {
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == U';') ++pos_;
      SkipSpace();
      if (pos_ != s_.size()) Fail("unexpected text after the call");
    }
    if (!error_.empty()) {
      out.error = error_ + " at " + std::to_string(pos_);
      return out;
    }
    out.call = std::move(call);
    return out;
  }

 private:
  static bool IsNameStart(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' || c == U'$';
  }
  // The dot makes "ns.fn" a single name, and it also lets ParseInt turn down "1.5".
  static bool IsNamePart(char32_t c) { return IsNameStart(c) || (c >= U'0' && c <= U'9') || c == U'.'; }
  static int HexValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
  }

  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == U' ' || s_[pos_] == U'\t' || s_[pos_] == U'\n' || s_[pos_] == U'\r'))
      ++pos_;
  }
  bool Peek(char32_t c) const { return pos_ < s_.size() && s_[pos_] == c; }

  // Returns an empty string, with the cursor unmoved, when the first character cannot start a
  // name.
  std::string ParseName() {
    std::string name;
    while (pos_ < s_.size() && (name.empty() ? IsNameStart(s_[pos_]) : IsNamePart(s_[pos_])))
      name.push_back(static_cast<char>(s_[pos_++]));
    return name;
  }

  std::shared_ptr<Call> ParseCallAt() {
    // Counts open calls, not calls in total: both successful exits decrement it, so siblings cost
    // nothing. The 33rd level is refused, which bounds the recursion through ParseArg.
    if (++depth_ > 32) {
      Fail("calls nested too deep");
      return nullptr;
    }
    SkipSpace();
    auto call = std::make_shared<Call>();
    call->name = ParseName();
    if (call->name.empty()) {
      Fail("expected a function name");
      return nullptr;
    }
    SkipSpace();
    if (!Peek(U'(')) {
      Fail("expected '('");
      return nullptr;
    }
    ++pos_;
    SkipSpace();
    // Empty parentheses are taken here, so the loop below can demand an argument after each comma
    // and "f(1,)" fails.
    if (Peek(U')')) {
      ++pos_;
      --depth_;
      return call;
    }
    for (;;) {
      auto arg = ParseArg();
      // Must come before the dereference: an argument is missing only when an error was recorded.
      if (!error_.empty()) return nullptr;
      call->args.push_back(std::move(*arg));
      SkipSpace();
      if (Peek(U',')) {
        ++pos_;
        continue;
      }
      if (Peek(U')')) {
        ++pos_;
        break;
      }
      Fail("expected ',' or ')'");
      return nullptr;
    }
    --depth_;
    return call;
  }

  std::optional<CallArg> ParseArg() {
    SkipSpace();
    if (pos_ >= s_.size()) {
      Fail("unexpected end");
      return std::nullopt;
    }
    char32_t c = s_[pos_];
    if (c == U'\'' || c == U'"') return ParseString(c);
    if (c == U'-' || (c >= U'0' && c <= U'9')) return ParseInt();
    // A word may be a keyword or the name of a nested call; only a following '(' tells. The cursor
    // then returns to the word's start, as ParseCallAt reads the name itself.
    size_t start = pos_;
    std::string word = ParseName();
    SkipSpace();
    if (Peek(U'(')) {
      pos_ = start;
      auto call = ParseCallAt();
      if (!call) return std::nullopt;
      return CallArg(std::move(call));
    }
    if (word == "true") return CallArg(true);
    if (word == "false") return CallArg(false);
    if (word == "null") return CallArg(Null{});
    // Points the reported position at the word: "f(x)" fails at 2, not after the x.
    pos_ = start;
    Fail("unsupported argument");
    return std::nullopt;
  }

  std::optional<CallArg> ParseInt() {
    bool negative = false;
    if (Peek(U'-')) {
      negative = true;
      ++pos_;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (pos_ < s_.size() && s_[pos_] >= U'0' && s_[pos_] <= U'9') {
      value = value * 10 + (s_[pos_++] - U'0');
      // Checked at each digit so that a long run cannot overflow int64_t. 2147483648 passes here
      // because it is valid after a minus; without one, the check after the negation refuses it.
      if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
        Fail("integer out of range");
        return std::nullopt;
      }
      ++digits;
    }
    // A digit run must not touch a name character, so "12ab" fails rather than stopping early; a
    // lone '-' has no digits.
    if (digits == 0 || (pos_ < s_.size() && (IsNamePart(s_[pos_])))) {
      Fail("expected an integer");
      return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) {
      Fail("integer out of range");
      return std::nullopt;
    }
    return CallArg(static_cast<int32_t>(value));
  }

  // Reads `count` hex digits (or, when count is 0, a braced code point).
  std::optional<char32_t> ParseHex(size_t count) {
    // Returns nothing without calling Fail, because ParseString either reports it or, when looking
    // for a low surrogate, backs up and carries on.
    uint32_t value = 0;
    if (count == 0) {
      ++pos_;  // '{'
      size_t n = 0;
      while (pos_ < s_.size() && s_[pos_] != U'}') {
        int h = HexValue(s_[pos_++]);
        if (h < 0 || ++n > 6) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(h);
      }
      if (!Peek(U'}') || n == 0 || value > 0x10FFFF) return std::nullopt;
      ++pos_;
      return static_cast<char32_t>(value);
    }
    for (size_t i = 0; i < count; ++i) {
      if (pos_ >= s_.size()) return std::nullopt;
      int h = HexValue(s_[pos_++]);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(h);
    }
    return static_cast<char32_t>(value);
  }

  std::optional<CallArg> ParseString(char32_t quote) {
    ++pos_;
    std::u32string out;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      char32_t c = s_[pos_++];
      if (c == U'\n' || c == U'\r') {
        Fail("line break in a string");
        return std::nullopt;
      }
      if (c != U'\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) break;
      char32_t e = s_[pos_++];
      switch (e) {
        case U'n':
          out.push_back(U'\n');
          break;
        case U't':
          out.push_back(U'\t');
          break;
        case U'r':
          out.push_back(U'\r');
          break;
        case U'b':
          out.push_back(U'\b');
          break;
        case U'f':
          out.push_back(U'\f');
          break;
        case U'v':
          out.push_back(U'\v');
          break;
        case U'0':
          if (pos_ < s_.size() && s_[pos_] >= U'0' && s_[pos_] <= U'9') {
            Fail("octal escape");
            return std::nullopt;
          }
          out.push_back(U'\0');
          break;
        // A backslash before a line break adds nothing to the string; CR LF is consumed as one
        // break.
        case U'\r':
          if (Peek(U'\n')) ++pos_;
          break;
        case U'\n':
          break;  // line continuation
        case U'x':
        case U'u': {
          std::optional<char32_t> v = e == U'x' ? ParseHex(2) : (Peek(U'{') ? ParseHex(0) : ParseHex(4));
          if (!v) {
            Fail("bad escape");
            return std::nullopt;
          }
          // A surrogate pair written as two \u escapes is one code point.
          if (*v >= 0xD800 && *v <= 0xDBFF && pos_ + 1 < s_.size() && s_[pos_] == U'\\' && s_[pos_ + 1] == U'u') {
            // In hex, D83D then DE00 gives 10000 + (3D << 10 = F400) + 200 = 1F600. If the second
            // escape is not a low surrogate, the cursor goes back and that escape is decoded on
            // its own.
            size_t save = pos_;
            pos_ += 2;
            auto low = ParseHex(4);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              out.push_back(0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00));
              break;
            }
            pos_ = save;
          }
          out.push_back(*v);
          break;
        }
        // Other characters stand for themselves, which covers both quotes and the backslash.
        default:
          if (e >= U'1' && e <= U'9') {
            Fail("octal escape");
            return std::nullopt;
          }
          out.push_back(e);
      }
    }
    if (!Peek(quote)) {
      Fail("unterminated string");
      return std::nullopt;
    }
    ++pos_;
    return CallArg(std::move(out));
  }

  std::u32string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

// Recurses into nested calls; for a call that came from ParseCall this is at most 32 levels.
void Describe(const Call& call, std::string* out) {
  out->append(call.name).push_back('(');
  bool first = true;
  for (const CallArg& arg : call.args) {
    if (!first) out->push_back('|');
    first = false;
    if (std::holds_alternative<Null>(arg)) {
      out->append("null");
    } else if (const bool* b = std::get_if<bool>(&arg)) {
      out->append(*b ? "true" : "false");
    } else if (const int32_t* i = std::get_if<int32_t>(&arg)) {
      out->append(std::to_string(*i));
    } else if (const std::u32string* s = std::get_if<std::u32string>(&arg)) {
      out->append("\"").append(ToUtf8(*s)).append("\"");
    } else {
      Describe(*std::get<std::shared_ptr<Call>>(arg), out);
    }
  }
  out->push_back(')');
}

}  // namespace

ParsedScript ParseCall(std::u32string_view text) { return Parser(text).Run(); }

std::string DescribeCall(const Call& call) {
  std::string out;
  Describe(call, &out);
  return out;
}

}  // namespace kit_web
