// Windows font faces -> installed families, from the fontconfig alias file shipped beside the
// program ("kit-fonts.conf": <alias><family>FACE</family><prefer><family>FAMILY</family>…).
#pragma once

#include <map>
#include <string>

#include "kit/core/kit_types.h"

namespace SOUI {

inline constexpr size_t kMaxFaceLength = 31;

class FontAliases {
 public:
  // The process's table: the alias file beside the program, read on first use.
  static FontAliases& Get();

  // Replaces the table with the aliases of a file; false when it cannot be read.
  bool Load(const std::string& path);
  // The family a face maps to (face cut to 31 units, ASCII case ignored); the cut face
  // itself when no alias names it.
  std::string Resolve(std::u16string_view face) const;
  bool HasAlias(std::u16string_view face) const;

 private:
  std::map<SStringW, std::string> aliases_;  // lower-case face -> family
};

// True when the face (through its alias, never a fallback font) has glyphs for every
// character of the text. False for an empty face or text and for an unknown face.
bool FaceCoversText(std::u16string_view face, std::u16string_view text);

// Path of the alias file beside the running program.
std::string DefaultFontAliasFile();

}  // namespace SOUI
