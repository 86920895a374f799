// ui_demo about URL: the program's web dialog showing URL as its about page.
#pragma once

int RunAboutDemo(int argc, char** argv);
