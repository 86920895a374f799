/*
 * Keeps two tables behind accessors: widget names, empty until SetProgramNamedIds replaces the
 * whole vector, and dialog sizes, filled once and then only looked up.
 */
#include "app/foundation/kit_helpers/start_state.h"

namespace sarnovel {
namespace {

// The one shared vector: the setter writes through this reference, and WidgetNames hands it out as
// const.
std::vector<const char16_t*>& MutableWidgetNames() {
  static std::vector<const char16_t*> names;
  return names;
}

}  // namespace

std::vector<const char16_t*> InitNamedIdTable(const KitNamedId* table, uint32_t count) {
  std::vector<const char16_t*> names;
  // Must come before the reserve: with a count of 1, the unsigned count - 2 would wrap round to a
  // huge number.
  if (!table || count < 3) return names;
  names.reserve(count - 2);
  for (uint32_t i = 2; i < count; ++i) names.push_back(table[i].name);
  return names;
}

const std::vector<const char16_t*>& WidgetNames() { return MutableWidgetNames(); }

void SetProgramNamedIds(const KitNamedId* table, uint32_t count) {
  MutableWidgetNames() = InitNamedIdTable(table, count);
}

void InitWebDialogSizes(std::map<int32_t, WebDialogSize>& table) {
  static constexpr std::pair<int32_t, WebDialogSize> kSizes[] = {
      {1, {400, 480}}, {2, {740, 550}}, {5, {750, 470}}, {4, {460, 560}}, {10, {568, 622}}};
  for (const auto& [kind, size] : kSizes) table.emplace(kind, size);
}

const std::map<int32_t, WebDialogSize>& WebDialogSizes() {
  static const std::map<int32_t, WebDialogSize> sizes = [] {
    std::map<int32_t, WebDialogSize> t;
    InitWebDialogSizes(t);
    return t;
  }();
  return sizes;
}

std::optional<WebDialogSize> FindWebDialogSize(int32_t kind) {
  const auto& sizes = WebDialogSizes();
  const auto it = sizes.find(kind);
  if (it == sizes.end()) return std::nullopt;
  return it->second;
}

}  // namespace sarnovel
