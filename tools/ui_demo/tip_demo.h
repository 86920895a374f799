/*
 * Entry points of two display demos, each returning the process exit code.
 */
#pragma once

int RunTipDemo(int argc, char** argv);
int RunToastDemo(int argc, char** argv);
