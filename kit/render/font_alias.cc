/*
 * Maps requested font faces to installed families and tells whether a family's own fonts can show
 * a text. Faces are cut and lower-cased the same way when stored and when looked up, so Load,
 * Resolve and HasAlias agree on the key. FaceCoversText resolves the face, takes the family's
 * character sets from a mutex-guarded cache and tests the text's code points against them.
 */
#include "kit/render/font_alias.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "platform/os/mutex.h"
#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"

namespace SOUI {
namespace {
std::u16string_view CutFace(std::u16string_view face) { return face.substr(0, std::min(face.size(), kMaxFaceLength)); }

// The character sets of one family's fonts.
struct FamilyCharsets {
  // Each pointer holds a reference that the destructor drops. Copying is deleted because a second
  // owner would drop the same references again.
  std::vector<FcCharSet*> sets;
  FamilyCharsets() = default;
  FamilyCharsets(const FamilyCharsets&) = delete;
  FamilyCharsets& operator=(const FamilyCharsets&) = delete;
  ~FamilyCharsets() {
    for (FcCharSet* set : sets) FcCharSetDestroy(set);
  }
};

// A family with no installed font gives an empty list, not null, so the cache remembers that
// answer too.
std::shared_ptr<const FamilyCharsets> ListFamilyCharsets(const std::string& family) {
  auto out = std::make_shared<FamilyCharsets>();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch) {
      // The set found belongs to the font's pattern and would go with FcFontSetDestroy;
      // FcCharSetCopy takes a reference that keeps it.
      out->sets.push_back(FcCharSetCopy(charset));
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  return out;
}

// Listing a family costs a walk of every installed font, and a menu asks about the same few faces
// for many rows. Answers are kept no longer than fontconfig's own rescan interval: past it the
// configuration is asked whether fonts changed, as fontconfig itself would.
std::shared_ptr<const FamilyCharsets> CachedFamilyCharsets(const std::string& family) {
  static sarnovel::platform::Mutex mutex;
  // Lives to the end.
  static auto* cache PT_GUARDED_BY(mutex) = new std::map<std::string, std::shared_ptr<const FamilyCharsets>>();
  static std::chrono::steady_clock::time_point checked GUARDED_BY(mutex);
  sarnovel::platform::MutexLock lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  const int interval = FcConfigGetRescanInterval(nullptr);
  // `checked` starts at the clock's zero point, so the first call asks at once. With an interval
  // of 30 seconds, a call 10 seconds after a check uses the cache as it is and one after 30 asks
  // again. With an interval of zero or less nothing is asked and answers stay.
  if (interval > 0 &&
      (checked == std::chrono::steady_clock::time_point() || now - checked >= std::chrono::seconds(interval))) {
    checked = now;
    // Clearing drops just the cache's share: a caller still holding a returned pointer keeps its
    // sets.
    if (!FcConfigUptoDate(nullptr)) cache->clear();
  }
  auto& entry = (*cache)[family];
  if (!entry) entry = ListFamilyCharsets(family);
  return entry;
}
}  // namespace

std::string DefaultFontAliasFile() {
  const std::string folder = sarnovel::platform::ProgramFolder();
  return folder.empty() ? "kit-fonts.conf" : sarnovel::platform::JoinPath(folder, "kit-fonts.conf");
}

FontAliases& FontAliases::Get() {
  static FontAliases* table = [] {
    auto* t = new FontAliases();  // read by fonts until the process ends
    if (!t->Load(DefaultFontAliasFile())) KitLog("font alias file " + DefaultFontAliasFile() + " not found");
    return t;
  }();
  return *table;
}

bool FontAliases::Load(const std::string& path) {
  pugi::xml_document doc;
  // The file is parsed before the table is cleared, so a failed load leaves the old aliases in
  // force.
  if (!doc.load_file(path.c_str())) return false;
  aliases_.clear();
  for (pugi::xml_node alias : doc.child("fontconfig").children("alias")) {
    const std::string family = alias.child("prefer").child("family").text().get();
    const std::string face = alias.child("family").text().get();
    // An alias lacking either name is skipped; when two name the same face, the later one wins.
    if (!face.empty() && !family.empty()) aliases_[AsciiLower(CutFace(U16(face)))] = family;
  }
  return true;
}

std::string FontAliases::Resolve(std::u16string_view face) const {
  auto it = aliases_.find(AsciiLower(CutFace(face)));
  return it == aliases_.end() ? U8(CutFace(face)) : it->second;
}

bool FontAliases::HasAlias(std::u16string_view face) const { return aliases_.count(AsciiLower(CutFace(face))) > 0; }

bool FaceCoversText(std::u16string_view face, std::u16string_view text) {
  face = CutFace(face);
  if (face.empty() || text.empty()) return false;
  const std::shared_ptr<const FamilyCharsets> family = CachedFamilyCharsets(FontAliases::Get().Resolve(face));
  bool covered = false;
  // Code points of the text (surrogate pairs joined).
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high and a low surrogate become one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A half without its partner is kept as it is and looked up like any other
    // value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(c);
  }
  // A single font has to hold the whole text; two fonts of the family covering half each do not
  // count. Blanks are passed over, so a text of blanks alone is covered as soon as the family has
  // one font. With no sets the loop does not run and the answer is false.
  for (size_t i = 0; i < family->sets.size() && !covered; ++i) {
    covered = true;
    for (char32_t c : points) {
      if (c == u' ' || c == u'\t' || c == u'\n') continue;
      if (!FcCharSetHasChar(family->sets[i], c)) {
        covered = false;
        break;
      }
    }
  }
  return covered;
}

}  // namespace SOUI
