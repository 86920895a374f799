#include "kit/x11/x11_keys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace SOUI::x11 {
namespace {

TEST(X11Keys, KeysymsToVirtualKeys) {
  const struct {
    unsigned long keysym;
    int vk;
  } cases[] = {
      {XK_a, 'A'},        {XK_W, 'W'},          {XK_7, '7'},         {XK_KP_3, 0x63},   {XK_F1, 0x70},
      {XK_F12, 0x7B},     {XK_Return, 0x0D},    {XK_KP_Enter, 0x0D}, {XK_Escape, 0x1B}, {XK_BackSpace, 0x08},
      {XK_Tab, 0x09},     {XK_Control_R, 0x11}, {XK_Shift_L, 0x10},  {XK_Alt_L, 0x12},  {XK_Left, 0x25},
      {XK_Down, 0x28},    {XK_Delete, 0x2E},    {XK_Prior, 0x21},    {XK_comma, 0xBC},  {XK_Menu, 0x5D},
      {XK_dead_acute, 0}, {0x1000416, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.vk) << std::hex << c.keysym;
}

TEST(X11Keys, TextOfAKeyPress) {
  EXPECT_EQ(CharsFromKey(XK_w, "\x17", 1), u"\x17");         // Ctrl+W types its control character
  EXPECT_EQ(CharsFromKey(XK_eacute, "\xE9", 1), u"\u00E9");  // Latin-1 text is not read as UTF-8
  EXPECT_EQ(CharsFromKey(0x1000416, "", 0), u"\u0416");      // a Unicode key symbol
  EXPECT_EQ(CharsFromKey(0x101F600, "", 0), u"\U0001F600");  // beyond the BMP: a surrogate pair
  EXPECT_EQ(CharsFromKey(XK_Shift_L, "", 0), u"");
}

}  // namespace
}  // namespace SOUI::x11
