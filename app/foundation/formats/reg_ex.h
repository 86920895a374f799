// Regular expressions (Boost.Regex, Perl syntax) that find every match of a pattern or the
// groups of the first match. Library exceptions become an error text and a false result;
// nothing is thrown. One thread at a time uses an object.
//
// CRegEx<char16_t> matches over UTF-32 converted from the UTF-16 texts and converts groups back;
// CRegEx<char> matches bytes.
#pragma once

#include <string>
#include <vector>

#include "app/foundation/base/unite_base.h"

namespace sarnovel {

template <typename Char>
class CRegEx : public CUniteBase {
 public:
  using String = std::basic_string<Char>;

  CRegEx() = default;
  ~CRegEx() override = default;

  void SetDefaultPattern(const String& pattern) { default_pattern_ = pattern; }
  void SetDefaultSubject(const String& subject) { default_subject_ = subject; }

  // Fills an empty pattern or subject from its default; false when either stays empty.
  bool ApplyDefaults(String& pattern, String& subject) const;
  // One entry per match: the whole match, then every group (unmatched: empty). Each search
  // starts where the last match ended, as the beginning of a text; after an empty match it
  // starts one character later. False when nothing matched or the library failed.
  bool fetchAll(std::vector<std::vector<String>>& out, String pattern, String subject);
  // The whole match and the groups of the first match.
  bool fetch(std::vector<String>& out, String pattern, String subject);
  // Group 1 of the first match, or empty.
  String fetchFirstGroup(String pattern, String subject);

 private:
  String default_subject_;
  String default_pattern_;
};

extern template class CRegEx<char16_t>;
extern template class CRegEx<char>;

}  // namespace sarnovel
