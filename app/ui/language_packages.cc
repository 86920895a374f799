/*
 * Loads the program's and the shared translation packages and installs them in the application's
 * translator. Both entry points set the translator's language before they install a package, look
 * up the shared package with the executable's resources added for that time, and refresh the fonts
 * at the end. LoadLanguagePackage brings both packages under one language name and can fall back
 * to English for the shared one; LoadLanguagePackagePair takes the packages as they are.
 */
#include "app/ui/language_packages.h"

#include "app/ui/resource_loading.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/translator/translator.h"

namespace SOUI {
namespace {

constexpr size_t kMaxLanguageName = 63;

// Removes the provider again however the caller leaves.
class ScopedProvider {
 public:
  ScopedProvider(SApplication& app, CAutoRefPtr<IResProvider> provider) : app_(app), provider_(std::move(provider)) {
    // The application is given a plain pointer, so provider_ holds a reference until the
    // destructor has removed it.
    app_.AddResProvider(provider_.get(), nullptr);
  }
  ~ScopedProvider() { app_.RemoveResProvider(provider_.get()); }
  ScopedProvider(const ScopedProvider&) = delete;
  ScopedProvider& operator=(const ScopedProvider&) = delete;

 private:
  SApplication& app_;
  CAutoRefPtr<IResProvider> provider_;
};

// The package's "language" element, empty when it does not load or has none.
pugi::xml_node LoadPackage(SApplication& app, SXmlDoc* doc, std::u16string_view type, std::u16string_view name) {
  // The returned node points into doc, so the caller must keep the document for as long as it uses
  // the node.
  if (type.empty() || name.empty() || !app.LoadXmlDocument(doc, type, name)) return {};
  return doc->child("language");
}

}  // namespace

// True only when both packages were installed. On false one of them may still be in place, and the
// language may have changed.
bool LoadLanguagePackage(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                         std::u16string_view shared_type) {
  SApplication* app = SApplication::getSingletonPtr();
  ITranslatorMgr* tr = app ? app->GetTranslator() : nullptr;
  if (!tr) return false;

  SXmlDoc program_doc;
  CAutoRefPtr<ILanguage> program;
  if (pugi::xml_node lang = LoadPackage(*app, &program_doc, type, name)) {
    CAutoRefPtr<ILanguage> created = tr->CreateLanguage();
    // Set only after a successful load, so a non-null program below is a usable one.
    if (created && created->Load(lang, LD_XML)) program = created;
  }

  // Declared outside the block because the node is still read after the provider is gone.
  SXmlDoc shared_doc;
  pugi::xml_node shared;
  {
    ScopedProvider exe(*app, CreateExeResProvider());
    if (!shared_name.empty() && !shared_type.empty()) shared = LoadPackage(*app, &shared_doc, shared_type, shared_name);
    // With "de" missing, "en" is tried next. An empty shared name goes straight to "en", and a
    // failed "en" is not tried twice.
    if (!shared && !shared_type.empty() && AsciiLower(shared_name) != u"en") {
      shared = LoadPackage(*app, &shared_doc, shared_type, u"en");
    }
  }

  SStringW language;
  if (program) {
    // The program's package decides the language; the shared one does so only without it.
    language = program->name();
  } else if (shared) {
    language = U16(shared.attribute("name").as_string());
  }
  // A longer name is cut to 63 characters, not rejected.
  if (language.size() > kMaxLanguageName) language.resize(kMaxLanguageName);
  if (language.empty()) {
    app->FontsChanged();
    return false;
  }
  if (shared) {
    pugi::xml_attribute attr = shared.attribute("name");
    if (!attr) attr = shared.append_attribute("name");
    // Changes the document in memory: an English fallback next to a "de" program package is loaded
    // under the name "de".
    attr.set_value(U8(language).c_str());
  }
  tr->SetLanguage(language);
  bool shared_installed = false, program_installed = false;
  if (shared) {
    CAutoRefPtr<ILanguage> object = tr->CreateLanguage();
    shared_installed = object && object->Load(shared, LD_XML) && tr->InstallLanguage(object.get());
  }
  if (program) program_installed = tr->InstallLanguage(program.get());
  app->FontsChanged();
  return shared_installed && program_installed;
}

// The result tells whether both documents were loaded, not whether their languages were installed.
// There is no fallback to English here.
bool LoadLanguagePackagePair(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                             std::u16string_view shared_type) {
  SApplication* app = SApplication::getSingletonPtr();
  ITranslatorMgr* tr = app ? app->GetTranslator() : nullptr;
  if (!tr) return false;
  bool program_loaded = false, shared_loaded = false;
  SXmlDoc program_doc;
  if (app->LoadXmlDocument(&program_doc, type, name)) {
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
      // The shared package names the language only when the program's document could not be
      // loaded.
      if (!program_loaded) tr->SetLanguage(object->name());
      tr->InstallLanguage(object.get());
    }
  }
  app->FontsChanged();
  return program_loaded && shared_loaded;
}

}  // namespace SOUI
