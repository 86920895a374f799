// Key symbols of the X server to the virtual keys and characters the kit's widgets expect.
#pragma once

#include <cstdint>
#include <string>

namespace SOUI::x11 {

// The virtual key of a key symbol (letters and digits by their upper-case code), 0 if none.
int VirtualKeyFromKeysym(unsigned long keysym);
// The characters a key press types, as UTF-16 (control characters included: Enter gives 13,
// Ctrl+W 23), from the key symbol and the Latin-1 text XLookupString produced.
std::u16string CharsFromKey(unsigned long keysym, const char* latin1, int length);

}  // namespace SOUI::x11
