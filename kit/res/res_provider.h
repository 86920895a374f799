// Resource providers: where the kit finds a resource by type and name.
//
// Types and names ignore ASCII case. A provider never builds a file path from a name: the
// folder provider only opens paths its index lists. Providers are reference-counted and used
// on the UI thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/core/kit_types.h"
#include "kit/core/obj_ref.h"
#include "kit/res/res_bundle.h"

namespace SOUI {

class IResProvider : public IObjRef {
 public:
  virtual bool HasResource(std::u16string_view type, std::u16string_view name) const = 0;
  // The resource's bytes; false when absent or unreadable.
  virtual bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const = 0;
};

// A bundle's entries by type and name (ASCII case folded). Bundles are read-only data of their
// modules, so each is indexed once for the process and every provider over it shares the index.
class BundleIndex {
 public:
  static const BundleIndex& Of(const KitResourceBundle* bundle);
  // The first entry of that type and name, as a search in index order meets it; null when none.
  const KitResourceEntry* Find(std::u16string_view type, std::u16string_view name) const;

 private:
  explicit BundleIndex(const KitResourceBundle* bundle);
  const KitResourceEntry* entries_;
  uint32_t entry_count_;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  std::unordered_map<std::string, uint32_t, KeyHash, std::equal_to<>> keys_;
};

// Resources compiled into a module by kit_add_resources.
class SResProviderPEImpl : public IResProvider {
 public:
  // Reads the bundle the module exports as `brevalo_kit_resources` (null module: the
  // program). False when the module exports none or its version is unknown.
  bool Init(HINSTANCE module);
  // For a bundle reached through its C++ accessor.
  bool Init(const KitResourceBundle* bundle);
  const KitResourceBundle* bundle() const { return bundle_; }

  bool HasResource(std::u16string_view type, std::u16string_view name) const override;
  bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const override;

 private:
  const KitResourceEntry* Find(std::u16string_view type, std::u16string_view name) const;
  const KitResourceBundle* bundle_ = nullptr;
  const BundleIndex* index_ = nullptr;
};
using SResProviderPE = TObjRefImpl<SResProviderPEImpl>;

// Resources in a folder, listed by its "uires.idx" (the index kit_add_resources compiles).
class SResProviderFilesImpl : public IResProvider {
 public:
  // False when the index is missing or malformed; an entry whose path is absolute or leaves
  // the folder is refused (logged) and the rest is kept.
  bool Init(const std::string& folder);

  bool HasResource(std::u16string_view type, std::u16string_view name) const override;
  bool GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const override;

 private:
  std::string folder_;
  std::map<std::pair<SStringW, SStringW>, std::string> files_;  // lower-case key -> relative path
};
using SResProviderFiles = TObjRefImpl<SResProviderFilesImpl>;

// Splits "TYPE:name" at the first colon; false without one.
bool SplitResId(std::u16string_view id, SStringW* type, SStringW* name);
// The same, as views into `id`.
bool SplitResId(std::u16string_view id, std::u16string_view* type, std::u16string_view* name);

}  // namespace SOUI
