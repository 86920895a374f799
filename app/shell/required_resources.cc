/*
 * Asks the given provider for each table entry in order and returns the first it lacks, leaving
 * later gaps unreported.
 */
#include "app/shell/required_resources.h"

namespace sarnovel::shell {

std::optional<ResourceRef> FirstMissingRequiredResource(const SOUI::IResProvider& program) {
  for (const ResourceRef& ref : kRequiredResources) {
    if (!program.HasResource(ref.type, ref.name)) return ref;
  }
  return std::nullopt;
}

}  // namespace sarnovel::shell
