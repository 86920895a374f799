// Command lines of switches "/key=value": parsed into a map of lower-cased keys, and built
// back as /key="value" pairs in key order. Failures return false and leave an "Err:" text.
// One thread at a time uses an object.
#pragma once

#include <map>
#include <string>

#include "app/foundation/base/unite_base.h"
#include "app/foundation/formats/reg_ex.h"

namespace sarnovel {

class CCmdLineParse : public CUniteBase {
 public:
  // A key is "/" and a run of non-blanks; blanks may come before "=" only; a value is a quoted
  // run (shortest, quotes kept) or a run of non-blanks.
  static constexpr const char16_t* kSwitchPattern = u"(/\\S+)\\s*=(\".+?\"|\\S*)";

  CCmdLineParse() = default;
  // Joins argv[1..argc-1] with single blanks (no quoting); argv[0] is skipped. Does not parse.
  CCmdLineParse(int argc, const char16_t* const* argv);
  ~CCmdLineParse() override = default;

  // Replaces the switches by those of `text`; the last of a repeated key wins.
  bool Parse(const char16_t* text);
  bool Parse() { return Parse(command_line_.c_str()); }
  // The value without quotes at its ends and trimmed.
  bool Get(const char16_t* key, std::u16string& value) const;
  std::u16string Get(const std::u16string& key) const;
  // Stored as given (a key set with capitals is built, but Get does not find it).
  void Set(const char16_t* key, const char16_t* value);
  void Build(std::u16string& out) const;
  std::u16string Build() const;

  const std::u16string& command_line() const { return command_line_; }
  const std::map<std::u16string, std::u16string>& switches() const { return switches_; }
  CRegEx<char16_t>& regex() { return regex_; }

 private:
  std::u16string command_line_;
  CRegEx<char16_t> regex_;
  std::map<std::u16string, std::u16string> switches_;
};

}  // namespace sarnovel
