// `ui_demo list`: the multi-column list on the display.
#pragma once

int RunListDemo(int argc, char** argv);
