/*
 * Loads a program package and a shared package for one language and installs them into the
 * application's translator. LoadLanguagePackage reads both into language objects first, settles on
 * one language name, then installs them under it; LoadLanguagePackagePair installs each as it is
 * found and has no English fallback. Both add the executable's resource provider only for the
 * shared lookup, and notify the application of a font change once a translator is found, even when
 * packages are missing.
 */
#include "app/ui/theme/language_packages.h"

#include <string>
#include <utility>

#include "app/ui/theme/resource_loading.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/translator/translator.h"

namespace SOUI {
namespace {

// Counted in UTF-16 units; longer names are cut to this length, not refused.
constexpr size_t kMaxLanguageName = 63;

// Removes the provider again however the caller leaves.
class ScopedProvider {
 public:
  ScopedProvider(SApplication& app, CAutoRefPtr<IResProvider> provider) : app_(app), provider_(std::move(provider)) {
    // Uses the member, because the parameter has already been moved from and is null here.
    app_.AddResProvider(provider_.get(), nullptr);
  }
  ~ScopedProvider() { app_.RemoveResProvider(provider_.get()); }
  ScopedProvider(const ScopedProvider&) = delete;
  ScopedProvider& operator=(const ScopedProvider&) = delete;

 private:
  SApplication& app_;
  CAutoRefPtr<IResProvider> provider_;
};

// The package as a language object; null when it is missing, malformed or has no "language"
// root.
CAutoRefPtr<ILanguage> LoadPackage(SApplication& app, ITranslatorMgr& tr, std::u16string_view type,
                                   std::u16string_view name) {
  std::string bytes;
  if (type.empty() || name.empty() || !app.GetRawBuffer(type, name, &bytes)) return nullptr;
  CAutoRefPtr<ILanguage> language = tr.CreateLanguage();
  if (!language || !language->LoadDocument(std::move(bytes), U8(type) + ":" + U8(name))) return nullptr;
  return language;
}

}  // namespace

bool LoadLanguagePackage(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                         std::u16string_view shared_type) {
  SApplication* app = SApplication::getSingletonPtr();
  ITranslatorMgr* tr = app ? app->GetTranslator() : nullptr;
  if (!tr) return false;

  // Looked up before the executable's provider is added, so the program's package cannot come from
  // that provider.
  CAutoRefPtr<ILanguage> program = LoadPackage(*app, *tr, type, name);
  CAutoRefPtr<ILanguage> shared;
  {
    ScopedProvider exe(*app, CreateExeResProvider());
    if (!shared_name.empty() && !shared_type.empty()) shared = LoadPackage(*app, *tr, shared_type, shared_name);
    // A missing "de" leads to a second try with "en", and so does an empty name; "en" in any case
    // is not tried twice.
    if (!shared && !shared_type.empty() && AsciiLower(shared_name) != u"en") {
      shared = LoadPackage(*app, *tr, shared_type, u"en");
    }
  }

  SStringW language;
  if (program) {
    language = program->name();
  } else if (shared) {
    language = shared->name();
  }
  if (language.size() > kMaxLanguageName) language.resize(kMaxLanguageName);
  // Reached when neither package loaded or the chosen name is empty; the translator keeps its
  // current language.
  if (language.empty()) {
    app->FontsChanged();
    return false;
  }
  // The shared package (perhaps the English one) goes under the program's language.
  if (shared) shared->SetName(U8(language));
  tr->SetLanguage(language);
  // Both installs are attempted before the results are combined, so a failure of the shared
  // package does not keep the program's out.
  const bool shared_installed = shared && tr->InstallLanguage(shared.get());
  const bool program_installed = program && tr->InstallLanguage(program.get());
  app->FontsChanged();
  return shared_installed && program_installed;
}

bool LoadLanguagePackagePair(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                             std::u16string_view shared_type) {
  SApplication* app = SApplication::getSingletonPtr();
  ITranslatorMgr* tr = app ? app->GetTranslator() : nullptr;
  if (!tr) return false;
  bool program_loaded = false, shared_loaded = false;
  SXmlDoc program_doc;
  if (app->LoadXmlDocument(&program_doc, type, name)) {
    // Records that the document was found, not that it was installed; the return value rests on
    // these flags.
    program_loaded = true;
    CAutoRefPtr<ILanguage> object = tr->CreateLanguage();
    if (object && object->Load(program_doc.child("language"), LD_XML)) {
      tr->SetLanguage(object->name());
      tr->InstallLanguage(object.get());
    }
  }
  ScopedProvider exe(*app, CreateExeResProvider());
  SXmlDoc shared_doc;
  if (app->LoadXmlDocument(&shared_doc, shared_type, shared_name)) {
    shared_loaded = true;
    CAutoRefPtr<ILanguage> object = tr->CreateLanguage();
    if (object && object->Load(shared_doc.child("language"), LD_XML)) {
      // The shared package names the language only when the program's document was not found.
      if (!program_loaded) tr->SetLanguage(object->name());
      tr->InstallLanguage(object.get());
    }
  }
  app->FontsChanged();
  return program_loaded && shared_loaded;
}

}  // namespace SOUI
