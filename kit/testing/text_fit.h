// Whether every text a widget tree draws fits the box it is drawn in: the tree is painted into
// a target that keeps each DrawText call, and each text is measured again with the kit's own
// measure in the font it was drawn with. A text cut by an ellipsis its widget asks for is never
// a misfit; a wrapped text misfits when its lines need more height than the box gives.
#pragma once

#include <string>
#include <vector>

#include "kit/window/swindow.h"

namespace kit::test {

struct TextMisfit {
  std::string widget;  // the names from the root down to the widget that holds the text's box
  std::string text;
  std::string what;  // why it does not fit, with the pixels needed and given
};

// Paints `root` (already laid out) and answers the texts that do not fit; `drawn` (may be null)
// gets every text drawn.
std::vector<TextMisfit> FindTextMisfits(SOUI::SWindow* root, std::vector<std::u16string>* drawn = nullptr);

// A folder path of some 190 characters with no space in it, as a notice names one.
inline std::u16string LongFolderPath() {
  std::u16string path = u"/tmp/brevalo-check/Projekte";
  while (path.size() < 180) path += u"/Sehr-langer-Ordnername-f\u00fcr-Projektunterlagen";
  return path + u"/Docs";
}

}  // namespace kit::test
