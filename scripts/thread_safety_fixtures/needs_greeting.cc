// The second file of a batch: it includes what the prelude holds but not the project header it
// uses, which compiles only after the first file of its batch.
#include <string>

namespace {

[[maybe_unused]] std::string Again() { return fixtures::Greeting(); }

}  // namespace
