// Fuzz target for the settings-file text model: any text survives a parse and serialise
// unchanged, and a value set through the model reads back (trimmed, one quote pair dropped).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sys/profile_text.h"

namespace {

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using sarnovel::platform::ProfileText;
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  ProfileText p = ProfileText::Parse(text);
  Check(p.Serialize() == text);

  // Names and a value drawn from the input itself, so they often match what is in the text.
  const std::u16string_view all(text);
  const std::u16string section(all.substr(0, 3));
  const std::u16string key(all.substr(all.size() > 3 ? 3 : all.size(), 3));
  const std::u16string value(all.substr(all.size() > 6 ? 6 : all.size(), 8));
  if (!p.Set(section, key, value)) {
    Check(!ProfileText::IsValidEntry(section, key, value));
    return 0;
  }
  std::u16string_view want = TrimBlanks(value);
  if (want.size() >= 2 && want.front() == want.back() && (want.front() == u'"' || want.front() == u'\'')) {
    want = want.substr(1, want.size() - 2);
  }
  Check(p.Get(section, key) == std::u16string(want));
  Check(ProfileText::Parse(p.Serialize()).Get(section, key) == std::u16string(want));
  return 0;
}
