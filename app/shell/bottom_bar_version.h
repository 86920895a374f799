// When the bottom bar offers its update button: the newest version known is greater than the
// program's version code. Two decimal digit strings compare as numbers ("1000" is newer than
// "205", "21" is not); any other texts compare code unit by code unit, case-sensitive.
#pragma once

#include <string_view>

namespace sarnovel::shell {

bool IsNewerVersion(std::u16string_view newest, std::u16string_view current);

}  // namespace sarnovel::shell
