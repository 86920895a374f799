// The kit's object base: a class name, an object type and attributes set by name.
//
// Every class that markup creates derives from SObject, declares its name with
// SOUI_CLASS_NAME and answers its own attributes from a static SAttrTable of typed setters,
// handing unknown names to its base. Attribute and class names ignore ASCII case.
// Setter results: S_OK accepted (redraw), S_FALSE accepted (nothing to redraw), E_FAIL unknown
// name or refused value (the member keeps its value).
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/core/kit_string.h"
#include "kit/core/kit_types.h"

namespace SOUI {

// Object types of the factory manager.
inline constexpr int Undef = 0;
inline constexpr int Window = 1;
inline constexpr int Skin = 2;

// Declares the static and virtual identity of a kit class.
#define SOUI_CLASS_NAME_EX(Class, Base, Name, Type)                       \
 public:                                                                  \
  using BaseClass = Base;                                                 \
  static const char16_t* GetClassName() { return Name; }                  \
  static int GetClassType() { return Type; }                              \
  static const char16_t* BaseClassName() { return Base::GetClassName(); } \
  const char16_t* GetObjectClass() const override { return Name; }        \
  int GetObjectType() const override { return Type; }                     \
                                                                          \
 private:

class SObject {
 public:
  SObject() = default;
  SObject(const SObject&) = delete;
  SObject& operator=(const SObject&) = delete;
  virtual ~SObject() = default;

  static const char16_t* GetClassName() { return u"object"; }
  static int GetClassType() { return Undef; }
  virtual const char16_t* GetObjectClass() const { return GetClassName(); }
  virtual int GetObjectType() const { return Undef; }
  bool IsClass(std::u16string_view name) const { return EqualsNoCase(name, GetObjectClass()); }

  virtual HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false);

  // Applies the class defaults of the current UI definition (base classes first), then the
  // element's own attributes in document order; each refused one is logged with its resource
  // and line. Ends with OnInitFinished. Returns false only for an empty node.
  virtual bool InitFromXml(pugi::xml_node node);

 protected:
  // The steps of InitFromXml, for classes that put something between them.
  void ApplyClassDefaults();
  // Every attribute of the element except those named in `skip`.
  void ApplyXmlAttributes(pugi::xml_node node, std::u16string_view skip = {});
  virtual void OnInitFinished(pugi::xml_node) {}
};

// A static table of attribute setters for class T.
template <class T>
class SAttrTable {
 public:
  using Setter = std::function<HRESULT(T&, std::u16string_view value, bool loading)>;

  SAttrTable& Add(std::u16string_view name, Setter setter) {
    entries_.push_back({AsciiLower(name), std::move(setter)});
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return *this;
  }
  template <class M>
  SAttrTable& Int(std::u16string_view name, M T::*member, HRESULT result = S_OK) {
    return Add(name, [member, result](T& o, std::u16string_view v, bool) {
      auto n = ParseInt(v);
      if (!n) return E_FAIL;
      o.*member = static_cast<M>(*n);
      return result;
    });
  }
  SAttrTable& Bool(std::u16string_view name, bool T::*member, HRESULT result = S_OK) {
    return Add(name, [member, result](T& o, std::u16string_view v, bool) {
      auto n = ParseInt(v);
      if (!n) return E_FAIL;
      o.*member = *n != 0;
      return result;
    });
  }
  SAttrTable& String(std::u16string_view name, SStringW T::*member, HRESULT result = S_OK) {
    return Add(name, [member, result](T& o, std::u16string_view v, bool) {
      o.*member = SStringW(v);
      return result;
    });
  }

  // nullopt when the table has no such name (the caller asks its base).
  std::optional<HRESULT> Apply(T& obj, std::u16string_view name, std::u16string_view value, bool loading) const {
    // Entry names are lower case: `name` is folded as it is compared.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, std::u16string_view k) { return CompareNoCase(e.name, k) < 0; });
    if (it == entries_.end() || !EqualsNoCase(it->name, name)) return std::nullopt;
    return it->setter(obj, value, loading);
  }

 private:
  struct Entry {
    SStringW name;
    Setter setter;
  };
  std::vector<Entry> entries_;
};

// The class-default elements that apply to one class: its bases' first, its own last.
struct ClassDefaultList {
  static constexpr size_t kMaxChain = 32;  // classes walked from a class to its root
  std::array<pugi::xml_node_struct*, kMaxChain> nodes;
  size_t count = 0;
};

// Where InitFromXml finds class defaults: installed by the application (none: no defaults).
class IDefaultAttrSource {
 public:
  virtual ~IDefaultAttrSource() = default;
  // The default-attribute element for a lower-case class name, or an empty node.
  virtual pugi::xml_node DefaultAttributes(std::u16string_view class_name) const = 0;
  // The base class name registered for a class, empty at the root.
  virtual SStringW BaseClassOf(std::u16string_view class_name, int type) const = 0;
  // The elements of a class (any ASCII case) and its bases: this walks DefaultAttributes and
  // BaseClassOf; a source may answer from what it remembers of an earlier walk.
  virtual void ClassDefaults(std::u16string_view class_name, int type, ClassDefaultList* out) const;
};
void SetDefaultAttrSource(const IDefaultAttrSource* source);
const IDefaultAttrSource* GetDefaultAttrSource();

}  // namespace SOUI
