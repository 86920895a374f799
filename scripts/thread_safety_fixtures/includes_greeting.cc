// The first file of a batch: it includes the project header the second one uses.
#include <string>

#include "scripts/thread_safety_fixtures/greeting.h"

namespace {

[[maybe_unused]] std::string Welcome() { return fixtures::Greeting() + "!"; }

}  // namespace
