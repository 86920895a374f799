/*
 * Turns an X key symbol into two independent results: a virtual key code, and the UTF-16 text the
 * press types. The code comes from arithmetic on contiguous runs of symbols first, then from a
 * table for the rest. The text comes from the symbol itself when it encodes a code point,
 * otherwise from the Latin-1 bytes the caller passes in. Neither function keeps state, so they can
 * be called in either order.
 */
#include "kit/x11/x11_keys.h"

#include <X11/keysym.h>

namespace SOUI::x11 {
namespace {

struct KeyEntry {
  unsigned long keysym;
  int vk;
};

// Several symbols may share one code, since shifted and unshifted symbols name the same key:
// semicolon and colon both give 0xBA. Each symbol should appear once, because the lookup stops at
// the first match.
constexpr KeyEntry kKeys[] = {
    {XK_BackSpace, 0x08},   {XK_Tab, 0x09},         {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},    {XK_Shift_L, 0x10},     {XK_Shift_R, 0x10},      {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},   {XK_Alt_L, 0x12},       {XK_Alt_R, 0x12},        {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},   {XK_Escape, 0x1B},      {XK_space, 0x20},        {XK_Prior, 0x21},
    {XK_Next, 0x22},        {XK_End, 0x23},         {XK_Home, 0x24},         {XK_Left, 0x25},
    {XK_Up, 0x26},          {XK_Right, 0x27},       {XK_Down, 0x28},         {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},      {XK_KP_Delete, 0x2E},   {XK_Super_L, 0x5B},      {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},        {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B},       {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},  {XK_KP_Divide, 0x6F},   {XK_KP_Home, 0x24},      {XK_KP_End, 0x23},
    {XK_KP_Left, 0x25},     {XK_KP_Up, 0x26},       {XK_KP_Right, 0x27},     {XK_KP_Down, 0x28},
    {XK_KP_Prior, 0x21},    {XK_KP_Next, 0x22},     {XK_KP_Insert, 0x2D},    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91}, {XK_semicolon, 0xBA},   {XK_colon, 0xBA},        {XK_equal, 0xBB},
    {XK_plus, 0xBB},        {XK_comma, 0xBC},       {XK_less, 0xBC},         {XK_minus, 0xBD},
    {XK_underscore, 0xBD},  {XK_period, 0xBE},      {XK_greater, 0xBE},      {XK_slash, 0xBF},
    {XK_question, 0xBF},    {XK_grave, 0xC0},       {XK_asciitilde, 0xC0},   {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB},   {XK_backslash, 0xDC},   {XK_bar, 0xDC},          {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD},  {XK_apostrophe, 0xDE},  {XK_quotedbl, 0xDE},
};

}  // namespace

int VirtualKeyFromKeysym(unsigned long keysym) {
  // Both letter cases fold to the upper-case code, so XK_a and XK_A each give 0x41.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>(keysym - XK_a) + 'A';
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym - XK_A) + 'A';
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym - XK_0) + '0';
  // Keypad digits stay distinct from the main row: XK_KP_3 gives 0x63, XK_3 gives 0x33.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(keysym - XK_KP_0) + 0x60;
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<int>(keysym - XK_F1) + 0x70;
  for (const KeyEntry& e : kKeys) {
    if (e.keysym == keysym) return e.vk;
  }
  return 0;
}

std::u16string CharsFromKey(unsigned long keysym, const char* latin1, int length) {
  std::u16string out;
  // Key symbols of the Unicode range carry the code point; XLookupString only knows Latin-1.
  if (keysym >= 0x1000100 && keysym <= 0x110FFFF) {
    auto cp = static_cast<char32_t>(keysym - 0x1000000);
    if (cp >= 0x10000) {
      // UTF-16 splits the 20 bits left after this subtraction: 0x1F600 becomes 0xF600, whose upper
      // bits 0x3D give 0xD83D and lower bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    return out;
  }
  // Going through unsigned char stops sign extension where char is signed: byte 0xE9 would
  // otherwise become 0xFFE9. The length alone ends the loop, so a zero byte is kept as a
  // character.
  for (int i = 0; i < length; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(latin1[i]));
  return out;
}

}  // namespace SOUI::x11
