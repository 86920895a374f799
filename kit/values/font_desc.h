// Font descriptors of layouts and code: "name:…,face:…,size:…,bold:1" with further keys
// "weight", "italic", "underline", "strike". Keys not given keep the defaults passed in; an
// unknown key, a missing colon or a bad number refuses the whole descriptor.
#pragma once

#include <optional>
#include <string_view>

#include "kit/core/kit_types.h"

namespace SOUI {

struct FontDesc {
  SStringW name;  // the font's own name in the font pool, may be empty
  SStringW face;  // as written (a Windows face); mapped to an installed family when drawn
  int size = 14;  // pixel height at 100 %
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

std::optional<FontDesc> ParseFontDesc(std::u16string_view text, const FontDesc& defaults);
// The descriptor text of a font, in the key order of ParseFontDesc.
SStringW FormatFontDesc(const FontDesc& desc);

}  // namespace SOUI
