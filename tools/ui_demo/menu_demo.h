// `ui_demo menu`: the program's caption menu on the display.
#pragma once

int RunMenuDemo(int argc, char** argv);
