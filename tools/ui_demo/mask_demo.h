#pragma once

// ui_demo mask: a translucent host with a masked dialog over it.
int RunMaskDemo(int argc, char** argv);
