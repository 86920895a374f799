// One pass over a language package document in the form the build writes:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <language name="en" guid="{…}">
//     <fonts><font name="default" face="Segoe UI" charset="1"/></fonts>
//     <context name="">
//       <message><source>下载</source><translation>Downloads</translation></message>
//     </context>
//   </language>
//
// Blanks between elements, attributes in either quotes and the five named entity references are
// read; anything else (comments, CDATA, character references, carriage returns in a text, other
// elements or element forms, trailing content) declines the pass and the caller parses the
// document whole. So a document the pass accepts reads as the parsed document reads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace SOUI {

// A run of the document: its bytes as written, references still in place when `escaped`.
struct PackageText {
  uint32_t offset = 0, size = 0;
  bool escaped = false;
};

struct PackageScan {
  struct Font {
    PackageText name, face;
  };
  struct Message {
    uint32_t context = 0;  // into `contexts`
    PackageText source, translation;
  };
  PackageText name, guid;  // empty when the attribute is absent
  std::vector<Font> fonts;
  std::vector<PackageText> contexts;
  std::vector<Message> messages;  // in document order; a blank text is empty, as parsed
};

// False when the document is not in that form; `out` then means nothing.
bool ScanPackage(std::string_view document, PackageScan* out);

// Replaces the entity references of an escaped run, in place (a reference is longer than the
// character it names); returns the run's new size.
uint32_t UnescapePackageText(char* text, uint32_t size);

}  // namespace SOUI
