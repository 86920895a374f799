// The factory manager: which class a markup tag creates.
//
// A factory is registered by its object information (lower-cased class name and type); the
// manager keeps its own clone, so callers may pass temporaries. A repeated registration is
// refused (the first factory stays) unless `replace` is set. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "kit/core/sobject.h"

namespace SOUI {

struct SObjectInfo {
  SStringW name;  // lower case
  int type = Undef;
  friend bool operator<(const SObjectInfo& a, const SObjectInfo& b) {
    return std::tie(a.type, a.name) < std::tie(b.type, b.name);
  }
};

class IObjectFactory {
 public:
  virtual ~IObjectFactory() = default;
  virtual SObject* NewObject() const = 0;  // a new object the caller owns
  virtual SStringW BaseClassName() const = 0;
  virtual SObjectInfo GetObjectInfo() const = 0;
  virtual std::unique_ptr<IObjectFactory> Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public IObjectFactory {
 public:
  SObject* NewObject() const override { return new T; }
  SStringW BaseClassName() const override { return T::BaseClassName(); }
  SObjectInfo GetObjectInfo() const override { return {AsciiLower(T::GetClassName()), T::GetClassType()}; }
  std::unique_ptr<IObjectFactory> Clone() const override { return std::make_unique<TplSObjectFactory<T>>(); }
};

class SObjectFactoryMgr : public IDefaultAttrSource {
 public:
  // False when the class is already known and `replace` is off.
  bool RegisterFactory(const IObjectFactory& factory, bool replace = false);
  template <class T>
  bool TplRegisterFactory(bool replace = false) {
    return RegisterFactory(TplSObjectFactory<T>(), replace);
  }
  bool UnregisterFactory(const SObjectInfo& info);

  // A new object of the named class (ASCII case ignored), or null.
  std::unique_ptr<SObject> CreateObject(std::u16string_view class_name, int type) const;
  const IObjectFactory* FindFactory(std::u16string_view class_name, int type) const;
  // Creates the element's class by its tag and initialises it from the element; an unknown
  // tag gives null and is logged with its resource and line.
  std::unique_ptr<SObject> CreateFromXml(pugi::xml_node node, int type) const;
  // The factory of the element's tag; null, logged as CreateFromXml logs it, when unknown.
  const IObjectFactory* FactoryFor(pugi::xml_node node, int type) const;
  size_t FactoryCount() const { return factories_.size(); }
  // Changes whenever a factory is registered or removed, and differs between managers, so
  // what was derived from the registrations can be checked for staleness.
  uint64_t Generation() const { return generation_; }

  // Default attributes are looked up by the UI definition; the manager only knows bases.
  SStringW BaseClassOf(std::u16string_view class_name, int type) const override;
  pugi::xml_node DefaultAttributes(std::u16string_view) const override { return {}; }

 private:
  // Found by a class name in any ASCII case without lower-casing a copy of it.
  struct Key {
    int type;
    std::u16string_view name;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const Key& k) const {
      size_t h = 1469598103934665603ull ^ static_cast<size_t>(k.type);
      for (char16_t c : k.name) h = (h ^ (c >= u'A' && c <= u'Z' ? c + 32 : c)) * 1099511628211ull;
      return h;
    }
    size_t operator()(const SObjectInfo& i) const { return (*this)(Key{i.type, i.name}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const Key& a, const SObjectInfo& b) const {
      return a.type == b.type && EqualsNoCase(a.name, b.name);
    }
    bool operator()(const SObjectInfo& a, const Key& b) const { return (*this)(b, a); }
    bool operator()(const SObjectInfo& a, const SObjectInfo& b) const { return a.type == b.type && a.name == b.name; }
  };
  std::unordered_map<SObjectInfo, std::unique_ptr<IObjectFactory>, KeyHash, KeyEqual> factories_;
  uint64_t generation_ = NextGeneration();
  static uint64_t NextGeneration();
};

}  // namespace SOUI
