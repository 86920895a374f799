// The first file of a batch: it includes what the second one uses.
#include <string>

namespace {

[[maybe_unused]] std::string Greeting() { return "hello"; }

}  // namespace
