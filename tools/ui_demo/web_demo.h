// ui_demo web: one web-view control in a window on the display.
#pragma once

int RunWebDemo(int argc, char** argv);
