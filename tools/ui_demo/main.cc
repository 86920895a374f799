// ui_demo COMMAND [options]: the program's own controls on the display, one command each.
//   list [--rows N]                               the multi-column list with multi-selection
//   web URL [--print-events] [--snapshot FILE]    one web view
//   menu [--list]                                 the caption menu with its language sub-menu
//   mask                                          a masked dialog over a translucent host
//   tip [--theme NAME] [--title TEXT] [--line TEXT]...   the tip dialog; exits with its result
//   toast [--line TEXT]...                        the shared toast over a window with the focus
//   about URL                                     the web dialog with URL as its about page
//   ball [--language CODE]                        the floating ball, its menu in that language
#include <cstdio>
#include <string>

#include "tools/ui_demo/about_demo.h"
#include "tools/ui_demo/ball_demo.h"
#include "tools/ui_demo/list_demo.h"
#include "tools/ui_demo/mask_demo.h"
#include "tools/ui_demo/menu_demo.h"
#include "tools/ui_demo/tip_demo.h"
#include "tools/ui_demo/web_demo.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list") return RunListDemo(argc - 1, argv + 1);
  if (command == "web") return RunWebDemo(argc - 1, argv + 1);
  if (command == "menu") return RunMenuDemo(argc - 1, argv + 1);
  if (command == "mask") return RunMaskDemo(argc - 1, argv + 1);
  if (command == "tip") return RunTipDemo(argc - 1, argv + 1);
  if (command == "toast") return RunToastDemo(argc - 1, argv + 1);
  if (command == "about") return RunAboutDemo(argc - 1, argv + 1);
  if (command == "ball") return RunBallDemo(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: ui_demo list [--rows N]\n       ui_demo web URL [--print-events] [--snapshot FILE]\n"
               "       ui_demo menu [--list]\n       ui_demo mask\n"
               "       ui_demo tip [--theme NAME] [--title TEXT] [--line TEXT]...\n"
               "       ui_demo toast [--line TEXT]...\n       ui_demo about URL\n"
               "       ui_demo ball [--language CODE]\n");
  return 2;
}
