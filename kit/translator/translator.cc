#include "kit/translator/translator.h"

#include <algorithm>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {
namespace {

class SLanguageImpl : public ILanguage {
 public:
  bool Load(pugi::xml_node language, UINT type) override {
    if (type != LD_XML || !language) return false;
    name_ = U16(language.attribute("name").value());
    guid_ = U16(language.attribute("guid").value());
    texts_.clear();
    fonts_.clear();
    for (pugi::xml_node font : language.child("fonts").children("font")) {
      const char* n = font.attribute("name").value();
      if (*n) fonts_[U16(n)] = U16(font.attribute("face").value());
    }
    for (pugi::xml_node ctx : language.children("context")) {
      const SStringW context = U16(ctx.attribute("name").value());
      for (pugi::xml_node msg : ctx.children("message")) {
        const SStringW source = U16(msg.child("source").text().get());
        if (source.empty()) continue;
        // The first translation of a source in a context stands.
        texts_.emplace(std::make_pair(context, source), U16(msg.child("translation").text().get()));
      }
    }
    return true;
  }
  SStringW name() const override { return name_; }
  SStringW guid() const override { return guid_; }
  std::optional<SStringW> tr(std::u16string_view source, std::u16string_view context) const override {
    auto it = texts_.find({SStringW(context), SStringW(source)});
    if (it == texts_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<SStringW> FontFace(std::u16string_view font_name) const override {
    auto it = fonts_.find(SStringW(font_name));
    if (it == fonts_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }

 private:
  SStringW name_, guid_;
  std::map<std::pair<SStringW, SStringW>, SStringW> texts_;  // (context, source) -> translation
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
