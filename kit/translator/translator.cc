#include "kit/translator/translator.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <utility>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/translator/package_scan.h"

namespace SOUI {
namespace {

// True when the text holds a UTF-16 surrogate unit: only then may two texts share a UTF-8 form.
bool HasSurrogate(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// A package's texts stay as the document holds them, UTF-8 in one buffer, and are found through
// an open-addressed table: loading hundreds of messages costs no allocation or conversion per
// text, and a lookup converts only the asked text and the translation it returns.
class SLanguageImpl : public ILanguage {
 public:
  bool Load(pugi::xml_node language, UINT type) override {
    if (type != LD_XML || !language) return false;
    name_ = U16(language.attribute("name").value());
    guid_ = U16(language.attribute("guid").value());
    text_.clear();
    messages_.clear();
    slots_.assign(kFirstSlots, 0);
    fonts_.clear();
    for (pugi::xml_node font : language.child("fonts").children("font")) {
      const char* n = font.attribute("name").value();
      if (*n) fonts_[U16(n)] = U16(font.attribute("face").value());
    }
    for (pugi::xml_node ctx : language.children("context")) {
      const std::string_view context = ctx.attribute("name").value();
      const Piece context_piece = Keep(context);
      const size_t context_hash = std::hash<std::string_view>()(context);
      for (pugi::xml_node msg : ctx.children("message")) {
        const std::string_view source = msg.child("source").text().get();
        if (source.empty()) continue;
        const size_t hash = Combine(context_hash, std::hash<std::string_view>()(source));
        // The first translation of a source in a context stands.
        if (FindSlot(context, source, hash)) continue;
        messages_.push_back({context_piece, Keep(source), Keep(msg.child("translation").text().get()), hash});
        Place(static_cast<uint32_t>(messages_.size()));
        if (messages_.size() * 2 > slots_.size()) Grow();
      }
    }
    return true;
  }
  bool LoadDocument(std::string bytes, std::string origin) override {
    PackageScan scan;
    if (ScanPackage(bytes, &scan)) {
      Adopt(std::move(bytes), scan);
      return true;
    }
    SXmlDoc doc;
    if (!doc.Adopt(std::move(bytes), std::move(origin))) return false;
    const pugi::xml_node language = doc.child("language");
    return language && Load(language, LD_XML);
  }
  void SetName(std::string_view utf8) override { name_ = U16(utf8); }
  SStringW name() const override { return name_; }
  SStringW guid() const override { return guid_; }
  std::optional<SStringW> tr(std::u16string_view source, std::u16string_view context) const override {
    if (source.empty() || messages_.empty()) return std::nullopt;
    const std::string source8 = U8(source), context8 = U8(context);
    const size_t hash = Combine(std::hash<std::string_view>()(context8), std::hash<std::string_view>()(source8));
    const uint32_t* slot = FindSlot(context8, source8, hash);
    if (!slot) return std::nullopt;
    const Message& m = messages_[*slot - 1];
    if (m.translation.size == 0) return std::nullopt;
    // Lone surrogates written out may read back as other text: match only the texts the package
    // holds.
    if ((HasSurrogate(source) || HasSurrogate(context)) &&
        (U16(View(m.source)) != source || U16(View(m.context)) != context)) {
      return std::nullopt;
    }
    return U16(View(m.translation));
  }
  std::optional<SStringW> FontFace(std::u16string_view font_name) const override {
    auto it = fonts_.find(SStringW(font_name));
    if (it == fonts_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr size_t kFirstSlots = 64;  // a power of two
  struct Piece {
    uint32_t offset = 0, size = 0;
  };
  struct Message {
    Piece context, source, translation;
    size_t hash;
  };

  static size_t Combine(size_t context_hash, size_t source_hash) {
    return source_hash ^ (context_hash + 0x9E3779B97F4A7C15ull + (source_hash << 6) + (source_hash >> 2));
  }
  // A scanned document becomes the text buffer: its runs are the texts, references replaced in
  // place, and the table is sized once for its messages.
  void Adopt(std::string document, const PackageScan& scan) {
    text_ = std::move(document);
    name_ = U16(View(Unescaped(scan.name)));
    guid_ = U16(View(Unescaped(scan.guid)));
    fonts_.clear();
    for (const PackageScan::Font& font : scan.fonts) {
      const Piece n = Unescaped(font.name);
      if (n.size) fonts_[U16(View(n))] = U16(View(Unescaped(font.face)));
    }
    std::vector<std::pair<Piece, size_t>> contexts;
    contexts.reserve(scan.contexts.size());
    for (const PackageText& context : scan.contexts) {
      const Piece p = Unescaped(context);
      contexts.emplace_back(p, std::hash<std::string_view>()(View(p)));
    }
    messages_.clear();
    messages_.reserve(scan.messages.size());
    slots_.assign(std::max(kFirstSlots, std::bit_ceil(scan.messages.size() * 2)), 0);
    for (const PackageScan::Message& m : scan.messages) {
      if (m.source.size == 0) continue;
      const auto& [context, context_hash] = contexts[m.context];
      const Piece source = Unescaped(m.source);
      const size_t hash = Combine(context_hash, std::hash<std::string_view>()(View(source)));
      if (FindSlot(View(context), View(source), hash)) continue;
      messages_.push_back({context, source, Unescaped(m.translation), hash});
      Place(static_cast<uint32_t>(messages_.size()));
    }
  }
  // A scanned run of text_ as a piece, its references replaced.
  Piece Unescaped(const PackageText& run) {
    Piece p{run.offset, run.size};
    if (run.escaped) p.size = UnescapePackageText(text_.data() + run.offset, run.size);
    return p;
  }
  Piece Keep(std::string_view text) {
    const Piece p{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
    text_.append(text);
    return p;
  }
  std::string_view View(Piece p) const { return std::string_view(text_).substr(p.offset, p.size); }
  // The slot holding (context, source), null when none does.
  const uint32_t* FindSlot(std::string_view context, std::string_view source, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i]; i = (i + 1) & mask) {
      const Message& m = messages_[slots_[i] - 1];
      if (m.hash == hash && View(m.source) == source && View(m.context) == context) return &slots_[i];
    }
    return nullptr;
  }
  // Puts message number `n` (1-based) into the first free slot of its probe sequence.
  void Place(uint32_t n) {
    const size_t mask = slots_.size() - 1;
    size_t i = messages_[n - 1].hash & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = n;
  }
  void Grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (uint32_t n = 1; n <= messages_.size(); ++n) Place(n);
  }

  SStringW name_, guid_;
  std::string text_;               // every kept text, back to back
  std::vector<Message> messages_;  // in document order
  std::vector<uint32_t> slots_;    // a message's number, 0 when free; sized on load
  std::map<SStringW, SStringW> fonts_;
};
using SLanguage = TObjRefImpl<SLanguageImpl>;

// Cached fonts may name faces a translation gives; the application drops them.
void FontsChanged() {
  if (IKitServices* services = KitServices()) services->FontsChanged();
}

class STranslatorMgrImpl : public ITranslatorMgr {
 public:
  void SetLanguage(std::u16string_view name) override {
    if (EqualsNoCase(name, language_)) return;
    language_ = SStringW(name);
    // Languages of another name no longer apply.
    installed_.erase(
        std::remove_if(installed_.begin(), installed_.end(),
                       [&](const CAutoRefPtr<ILanguage>& l) { return !EqualsNoCase(l->name(), language_); }),
        installed_.end());
    FontsChanged();
  }
  SStringW GetLanguage() const override { return language_; }
  CAutoRefPtr<ILanguage> CreateLanguage() override { return CAutoRefPtr<SLanguage>::Adopt(new SLanguage()); }
  bool InstallLanguage(ILanguage* language) override {
    if (!language || !EqualsNoCase(language->name(), language_)) return false;
    UninstallLanguage(language->guid());
    installed_.push_back(CAutoRefPtr<ILanguage>(language));
    FontsChanged();
    return true;
  }
  bool UninstallLanguage(std::u16string_view guid) override {
    if (guid.empty()) return false;
    auto it = std::find_if(installed_.begin(), installed_.end(),
                           [&](const CAutoRefPtr<ILanguage>& l) { return l->guid() == guid; });
    if (it == installed_.end()) return false;
    installed_.erase(it);
    FontsChanged();
    return true;
  }
  SStringW tr(std::u16string_view source, std::u16string_view context) const override {
    for (auto it = installed_.rbegin(); it != installed_.rend(); ++it)
      if (auto t = (*it)->tr(source, context)) return *t;
    return SStringW(source);
  }
  std::optional<SStringW> FontFace(std::u16string_view font_name) const override {
    for (auto it = installed_.rbegin(); it != installed_.rend(); ++it)
      if (auto f = (*it)->FontFace(font_name)) return f;
    return std::nullopt;
  }
  size_t InstalledCount() const override { return installed_.size(); }

 private:
  SStringW language_;
  std::vector<CAutoRefPtr<ILanguage>> installed_;  // oldest first
};
using STranslatorMgr = TObjRefImpl<STranslatorMgrImpl>;

}  // namespace

CAutoRefPtr<ITranslatorMgr> CreateTranslatorMgr() { return CAutoRefPtr<STranslatorMgr>::Adopt(new STranslatorMgr()); }

}  // namespace SOUI
