// File-name patterns of the walks: '*' matches any run, '?' one unit, ASCII case folded as
// Windows' file systems match names. "*" and "*.*" match every name.
#pragma once

#include <string_view>

namespace sarnovel::engine {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace sarnovel::engine
