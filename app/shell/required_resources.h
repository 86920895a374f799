// The resources start-up cannot go on without, asked of the program's own provider.
#pragma once

#include <optional>
#include <string_view>

#include "kit/res/res_provider.h"

namespace sarnovel::shell {

struct ResourceRef {
  std::u16string_view type;
  std::u16string_view name;
};

// In the order start-up asks for them.
inline constexpr ResourceRef kRequiredResources[] = {
    {u"LAYOUT", u"page_junk"},
    {u"values", u"sarnovel_skin"},
    {u"IMGX", u"imgx_app_logo"},
};

inline constexpr char16_t kIncompleteResourcesText[] = u"Sarnovel Product: embedded SOUI resources are incomplete.";

// The first required resource `program` lacks (a copy in another provider does not count), or
// nullopt when it has all of them.
std::optional<ResourceRef> FirstMissingRequiredResource(const SOUI::IResProvider& program);

}  // namespace sarnovel::shell
