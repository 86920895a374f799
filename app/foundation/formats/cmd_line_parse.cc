/*
 * Turns a command line into a map of switches and writes such a map back as text. The argv
 * constructor only gathers the text that the parameterless Parse reads later. Parse stores values
 * with their quotes still on, and both Get and Build strip them on the way out.
 */
#include "app/foundation/formats/cmd_line_parse.h"

#include <vector>

#include "app/foundation/base/string_helpers.h"

namespace sarnovel {
namespace {

std::u16string StripQuotes(std::u16string v) {
  // Whole runs of quotes go, not just one pair: ""a" gives a. A value made only of quotes has no
  // first character to keep and gives an empty string.
  const size_t first = v.find_first_not_of(u'"');
  if (first == std::u16string::npos) return {};
  const size_t last = v.find_last_not_of(u'"');
  return v.substr(first, last - first + 1);
}

}  // namespace

CCmdLineParse::CCmdLineParse(int argc, const char16_t* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line_ += u' ';
    command_line_ += argv[i] ? argv[i] : u"";
  }
}

bool CCmdLineParse::Parse(const char16_t* text) {
  // Cleared before matching, so a failed parse leaves no switches of an earlier text behind.
  switches_.clear();
  const std::u16string subject = text ? text : u"";
  std::vector<std::vector<std::u16string>> matches;
  if (!regex_.fetchAll(matches, kSwitchPattern, subject)) {
    error_buffer().Format(u"Err:无法解析命令行参数\r\n%s", subject);
    return false;
  }
  for (const auto& m : matches) switches_[ChangeCase(m[1], 1)] = m[2];
  return true;
}

bool CCmdLineParse::Get(const char16_t* key, std::u16string& value) const {
  if (key == nullptr || *key == 0) return false;
  const auto it = switches_.find(ChangeCase(key, 1));
  if (it == switches_.end()) return false;
  value = it->second;
  if (!value.empty()) value = TrimWhitespace(StripQuotes(value));
  return true;
}

std::u16string CCmdLineParse::Get(const std::u16string& key) const {
  std::u16string value;
  return Get(key.c_str(), value) ? value : std::u16string();
}

void CCmdLineParse::Set(const char16_t* key, const char16_t* value) {
  switches_[key ? key : u""] = value ? value : u"";
}

void CCmdLineParse::Build(std::u16string& out) const {
  out.clear();
  for (const auto& [key, value] : switches_) {
    if (!out.empty()) out += u' ';
    // A parsed value may still carry its own quotes; stripping first keeps them from being
    // doubled.
    out += key + u"=\"" + StripQuotes(value) + u"\"";
  }
}

std::u16string CCmdLineParse::Build() const {
  std::u16string out;
  Build(out);
  return out;
}

}  // namespace sarnovel
