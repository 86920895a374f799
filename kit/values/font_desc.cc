/*
 * Converts between a descriptor text and a FontDesc. ParseFontDesc starts from a copy of the
 * defaults and overwrites one field per key:value part, left to right, so a repeated key takes its
 * last value; a part it cannot read ends the parse with nullopt. FormatFontDesc goes the other way
 * and leaves out empty names and unset flags.
 */
#include "kit/values/font_desc.h"

#include "kit/core/kit_string.h"

namespace SOUI {
namespace {
std::optional<int> ZeroOrOne(std::u16string_view v) {
  auto n = ParseInt(v);
  if (!n || (*n != 0 && *n != 1)) return std::nullopt;
  return *n;
}
}  // namespace

std::optional<FontDesc> ParseFontDesc(std::u16string_view text, const FontDesc& defaults) {
  FontDesc d = defaults;
  if (TrimBlanks(text).empty()) return d;
  for (std::u16string_view part : Split(text, u',')) {
    part = TrimBlanks(part);
    // Empty parts are skipped, so a trailing or doubled comma changes nothing.
    if (part.empty()) continue;
    const size_t colon = part.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    const SStringW key = AsciiLower(TrimBlanks(part.substr(0, colon)));
    const std::u16string_view value = TrimBlanks(part.substr(colon + 1));
    if (key == u"name") {
      d.name = SStringW(value);
    } else if (key == u"face") {
      d.face = SStringW(value);
    } else if (key == u"size") {
      auto n = ParseInt(value);
      if (!n || *n < 1 || *n > 1000) return std::nullopt;
      d.size = *n;
    } else if (key == u"weight") {
      auto n = ParseInt(value);
      if (!n || *n < 1 || *n > 1000) return std::nullopt;
      d.weight = *n;
    } else if (key == u"bold") {
      auto f = ZeroOrOne(value);
      if (!f) return std::nullopt;
      // Bold has no field of its own and writes the weight, so the later key wins:
      // weight:600,bold:0 ends at 400.
      d.weight = *f ? 700 : 400;
    } else if (key == u"italic" || key == u"underline" || key == u"strike") {
      auto f = ZeroOrOne(value);
      if (!f) return std::nullopt;
      (key == u"italic" ? d.italic : key == u"underline" ? d.underline : d.strike) = *f != 0;
    } else {
      return std::nullopt;
    }
  }
  return d;
}

SStringW FormatFontDesc(const FontDesc& d) {
  SStringW out;
  auto add = [&out](std::u16string_view key, std::u16string_view value) {
    if (!out.empty()) out += u',';
    out += key;
    out += u':';
    out += value;
  };
  auto num = [](int n) { return U16(std::to_string(n)); };
  if (!d.name.empty()) add(u"name", d.name);
  if (!d.face.empty()) add(u"face", d.face);
  // Size and weight are written even at their default values, so reading the text back does not
  // depend on the reader's defaults for them.
  add(u"size", num(d.size));
  add(u"weight", num(d.weight));
  if (d.italic) add(u"italic", u"1");
  if (d.underline) add(u"underline", u"1");
  if (d.strike) add(u"strike", u"1");
  return out;
}

}  // namespace SOUI
