// `ui_demo ball`: the floating ball on the display.
#pragma once

int RunBallDemo(int argc, char** argv);
