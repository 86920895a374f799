// Colour, font-descriptor and named-value parsers on arbitrary text. The first byte picks the
// parser; the rest is UTF-8 text (or an XML value table).
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/values/color.h"
#include "kit/values/font_desc.h"
#include "kit/values/named_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool quiet = [] {
    SOUI::SetKitLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u16string wide = SOUI::U16(text);
  switch (data[0] % 3) {
    case 0: {
      auto c = SOUI::ParseColor(wide);
      (void)c;
      break;
    }
    case 1: {
      auto d = SOUI::ParseFontDesc(wide, SOUI::FontDesc{});
      // A descriptor that parses formats to one that parses back to the same font.
      if (d) {
        auto again = SOUI::ParseFontDesc(SOUI::FormatFontDesc(*d), SOUI::FontDesc{});
        if (!again || !(*again == *d)) __builtin_trap();
      }
      break;
    }
    default: {
      SOUI::SXmlDoc doc;
      if (!doc.Load(text, "fuzz")) break;
      SOUI::SNamedColor colors;
      SOUI::SNamedString strings;
      colors.Init(doc.root());
      strings.Init(doc.root());
      SOUI::SNamedString merged;
      merged.Merge(strings);
      for (const auto& e : strings.entries()) {
        if (e.name.size() > SOUI::kMaxNameLength || !merged.Find(e.name)) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
