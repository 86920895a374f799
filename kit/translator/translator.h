// Translations: language objects loaded from a package's "language" element and the manager
// that answers texts from the installed ones.
//
//   <language name="de" guid="{…}">
//     <fonts><font name="sarnovel_report_data" face="Segoe UI" charset="0"/></fonts>
//     <context name="text"><message><source>提示</source><translation>Hinweis</translation></message></context>
//   </language>
//
// The manager holds a current language name; only languages of that name (ASCII case ignored)
// can be installed. Installed languages answer newest first, so a package installed after
// another wins where both translate a source. An unknown source, an unknown context and an
// empty source translate to the source itself. UI thread only.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/kit_types.h"
#include "kit/core/obj_ref.h"

namespace SOUI {

inline constexpr UINT LD_XML = 1;

class ILanguage : public IObjRef {
 public:
  // From a "language" element (type LD_XML); false for an empty element or another type.
  virtual bool Load(pugi::xml_node language, UINT type = LD_XML) = 0;
  // From a package document's bytes, read as Load reads its parsed "language" root; false when
  // they do not parse (logged, `origin` naming the document) or have no such root.
  virtual bool LoadDocument(std::string bytes, std::string origin) = 0;
  // Renames the language as a "name" attribute holding that UTF-8 text would.
  virtual void SetName(std::string_view utf8) = 0;
  virtual SStringW name() const = 0;
  virtual SStringW guid() const = 0;
  virtual std::optional<SStringW> tr(std::u16string_view source, std::u16string_view context) const = 0;
  // The face a "fonts" entry gives the named font.
  virtual std::optional<SStringW> FontFace(std::u16string_view font_name) const = 0;
};

class ITranslatorMgr : public IObjRef {
 public:
  virtual void SetLanguage(std::u16string_view name) = 0;
  virtual SStringW GetLanguage() const = 0;
  virtual CAutoRefPtr<ILanguage> CreateLanguage() = 0;
  // False for null or a language whose name is not the current one. Installing a guid again
  // replaces the earlier object.
  virtual bool InstallLanguage(ILanguage* language) = 0;
  virtual bool UninstallLanguage(std::u16string_view guid) = 0;
  virtual SStringW tr(std::u16string_view source, std::u16string_view context) const = 0;
  virtual std::optional<SStringW> FontFace(std::u16string_view font_name) const = 0;
  virtual size_t InstalledCount() const = 0;
};

CAutoRefPtr<ITranslatorMgr> CreateTranslatorMgr();

}  // namespace SOUI
