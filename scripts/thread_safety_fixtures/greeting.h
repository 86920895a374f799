// A project header that the first file of a batch includes and the second one forgets.
#pragma once

#include <string>

namespace fixtures {

inline std::string Greeting() { return "hello"; }

}  // namespace fixtures
