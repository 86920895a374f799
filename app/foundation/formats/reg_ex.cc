/*
 * Compiles a pattern with Boost.Regex on each call, searches the subject and copies the matched
 * groups into rows of strings. A call first fills empty arguments from the defaults; the searching
 * then runs inside Guarded, which turns an exception into error text and a false result. Native
 * hides the difference between 16-bit and byte text, so one template body serves both.
 */
#include "app/foundation/formats/reg_ex.h"

#include <boost/regex.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <locale>
#include <type_traits>

#include "app/foundation/base/text_convert.h"

namespace sarnovel {
namespace {

// The library's own strings: UTF-32 wide text for char16_t, bytes for char.
template <typename Char>
struct Native;

// wchar_t has to hold a whole code point, as its 32 bits do on Linux. A `.` then takes one
// character even where UTF-16 needs two units.
template <>
struct Native<char16_t> {
  using String = std::wstring;
  using Regex = boost::wregex;
  static constexpr const char16_t* kName = u"sarnovel::CRegEx<char16_t>";

  // Joins each surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  static std::wstring From(const std::u16string& s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      const char32_t c = s[i];
      // The bound on i + 1 comes first, so a high surrogate at the very end is never paired with a
      // unit past the text.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
        ++i;
      } else {
        out += static_cast<wchar_t>(c);  // a lone surrogate stays itself
      }
    }
    return out;
  }
  // The reverse of From: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and whose
  // low ten bits 0x200 give DE00.
  static std::u16string To(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t w : s) {
      const auto c = static_cast<char32_t>(w);
      if (c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(c);
      }
    }
    return out;
  }
};

// Bytes pass unchanged, so a `.` matches one byte, not one UTF-8 character.
template <>
struct Native<char> {
  using String = std::string;
  using Regex = boost::regex;
  static constexpr const char16_t* kName = u"sarnovel::CRegEx<char>";
  static std::string From(const std::string& s) { return s; }
  static std::string To(const std::string& s) { return s; }
};

// Character classes of the wide form follow Unicode (\w takes ü), through a UTF-8 locale held
// by the expression alone; the process locale is never touched.
const std::locale& WideLocale() {
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      // std::locale throws when the system lacks the named locale; the classic one keeps patterns
      // usable there.
      return std::locale::classic();
    }
  }();
  return locale;
}

template <typename Regex, typename String>
Regex Compile(const String& pattern) {
  Regex re;
  // The locale must be set before assign, because imbue discards an expression already held.
  if constexpr (std::is_same_v<Regex, boost::wregex>) re.imbue(WideLocale());
  re.assign(pattern);
  return re;
}

// Unmatched groups get an empty string instead of being skipped, so index g is group g in every
// row. The results hold iterators into the searched text, which must still be alive here.
template <typename Char, typename Results>
std::vector<std::basic_string<Char>> Groups(const Results& m) {
  std::vector<std::basic_string<Char>> row;
  for (size_t g = 0; g < m.size(); ++g)
    row.push_back(Native<Char>::To(m[g].matched ? m[g].str() : typename Native<Char>::String()));
  return row;
}

// Runs `body`, turning library exceptions into the object's error text.
template <typename Body>
bool Guarded(WideTextBuffer& error, const char16_t* class_name, const char16_t* operation, Body body) {
  try {
    return body();
  } catch (const boost::regex_error& e) {
    error.Format(u"fetch boost::bad_expression %s", AnsiToWide(e.what()));
  } catch (const boost::bad_weak_ptr& e) {
    error.Format(u"fetch boost::bad_weak_ptr %s", AnsiToWide(e.what()));
  } catch (...) {
    // Nothing is known about the exception here, so the message names the class and operation
    // instead.
    error.Format(u"boost::exception %s", std::u16string(class_name) + u"::" + operation);
  }
  return false;
}

}  // namespace

template <typename Char>
bool CRegEx<Char>::ApplyDefaults(String& pattern, String& subject) const {
  // Both checks come before either assignment, so a refused call leaves both arguments as they
  // were.
  if (pattern.empty() && default_pattern_.empty()) return false;
  if (subject.empty() && default_subject_.empty()) return false;
  if (pattern.empty()) pattern = default_pattern_;
  if (subject.empty()) subject = default_subject_;
  return true;
}

template <typename Char>
bool CRegEx<Char>::fetchAll(std::vector<std::vector<String>>& out, String pattern, String subject) {
  // Returning here leaves the caller's rows and the error text untouched.
  if (!ApplyDefaults(pattern, subject)) return false;
  out.clear();
  return Guarded(error_buffer(), Native<Char>::kName, u"fetchAll", [&] {
    using N = Native<Char>;
    const auto re = Compile<typename N::Regex>(N::From(pattern));
    const typename N::String text = N::From(subject);
    auto pos = text.cbegin();
    boost::match_results<typename N::String::const_iterator> m;
    while (boost::regex_search(pos, text.cend(), m, re)) {
      out.push_back(Groups<Char>(m));
      pos = m[0].second;
      if (m[0].first == m[0].second) {
        // At the end there is no character left to step over, and ++pos would leave the text. For
        // b* on "ab" the rows are "" at 0, "b" at 1 and "" at 2, where the loop stops.
        if (pos == text.cend()) break;
        ++pos;  // an empty match must not be found again at the same place
      }
    }
    return !out.empty();
  });
}

template <typename Char>
bool CRegEx<Char>::fetch(std::vector<String>& out, String pattern, String subject) {
  if (!ApplyDefaults(pattern, subject)) return false;
  out.clear();
  // Without a NUL, find gives npos and substr keeps the whole pattern. fetchAll makes no such cut.
  pattern = pattern.substr(0, pattern.find(Char(0)));
  return Guarded(error_buffer(), Native<Char>::kName, u"fetch", [&] {
    using N = Native<Char>;
    const auto re = Compile<typename N::Regex>(N::From(pattern));
    const typename N::String text = N::From(subject);
    boost::match_results<typename N::String::const_iterator> m;
    if (!boost::regex_search(text.cbegin(), text.cend(), m, re)) return false;
    out = Groups<Char>(m);
    return true;
  });
}

template <typename Char>
typename CRegEx<Char>::String CRegEx<Char>::fetchFirstGroup(String pattern, String subject) {
  if (!ApplyDefaults(pattern, subject)) return {};
  std::vector<String> groups;
  // A pattern without groups gives a row of one entry, the whole match, so there is no groups[1]
  // to read.
  if (fetch(groups, pattern, subject) && groups.size() >= 2) return groups[1];
  return {};
}

// The member bodies are visible only here, so these two instantiations are what the header's
// extern declarations link to.
template class CRegEx<char16_t>;
template class CRegEx<char>;

}  // namespace sarnovel
