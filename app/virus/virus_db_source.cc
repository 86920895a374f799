/*
 * Chooses the service only when product facts load and their base URL is non-empty; otherwise,
 * even with no facts, it looks up the system folder.
 */
#include "app/virus/virus_db_source.h"

#include <optional>

#include "app/online/product_facts.h"
#include "app/virus/system_virus_db.h"

namespace sarnovel::virus {

VirusDbSource ResolveVirusDbSource(const Environment& env) {
  const std::optional<ProductFacts> facts = LoadProductFacts(env);
  if (facts && !facts->resource_base_url.empty()) return {true, {}};
  return {false, LoadSystemVirusDbFolder(env)};
}

}  // namespace sarnovel::virus
