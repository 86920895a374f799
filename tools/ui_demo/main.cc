// ui_demo KIND ...: small windows of the program's UI pieces on the display, driven by tests.
#include <cstdio>
#include <cstring>

#include "tools/ui_demo/web_demo.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "web") == 0) return RunWebDemo(argc - 1, argv + 1);
  std::fprintf(stderr, "usage: ui_demo web URL [--print-events] [--snapshot FILE]\n");
  return 2;
}
