// Whole numbers of the picture controls' attributes: the leading number of the text, decimal or
// hexadecimal after "0x"; 0 when the text does not begin with one.
#pragma once

#include <cstdint>
#include <string_view>

namespace sarnovel::ui {

int32_t ParseIntOrHex(std::u16string_view text);

}  // namespace sarnovel::ui
