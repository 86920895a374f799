/* Press to first changed pixel, measured from outside the program as a person's press reaches
 * it: the program under test is started with its arguments; the first line of its output
 * "rect NAME L T R B" naming the widget given (screen coordinates) says where to press. Each
 * round moves the pointer onto the widget, waits until its pixels hold still (hover drawn),
 * presses through XTest and polls the widget's centre pixel until it changes; then the pointer
 * leaves and the button is released there (no click), and the pixels settle again. Prints one
 * line per round ("press_ms N.NN") and the median and 95th percentile.
 * Usage: press_latency ROUNDS WIDGET PROGRAM [ARGS...] (needs $DISPLAY). */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long Pixel(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFFul;
  unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

/* Waits until the pixel has stayed the same for `quiet_ms`. */
static unsigned long Settle(Display* dpy, int x, int y, double quiet_ms) {
  unsigned long last = Pixel(dpy, x, y);
  double since = Now();
  while (Now() - since < quiet_ms) {
    usleep(2000);
    unsigned long p = Pixel(dpy, x, y);
    if (p != last) {
      last = p;
      since = Now();
    }
  }
  return last;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: press_latency ROUNDS WIDGET PROGRAM [ARGS...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const char* widget = argv[2];
  int out[2];
  if (rounds <= 0 || pipe(out) != 0) return 2;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[512], want[128];
  int l = 0, t = 0, r = 0, b = 0, found = 0;
  snprintf(want, sizeof want, "rect %s ", widget);
  while (!found && fgets(line, sizeof line, lines)) {
    if (strncmp(line, want, strlen(want)) == 0 && sscanf(line + strlen(want), "%d %d %d %d", &l, &t, &r, &b) == 4)
      found = 1;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (!found || !dpy) {
    fprintf(stderr, "press_latency: no \"%s\" from the program, or no display\n", want);
    kill(child, SIGKILL);
    return 1;
  }
  const int x = (l + r) / 2, y = (t + b) / 2;
  double* ms = calloc((size_t)rounds, sizeof *ms);
  Settle(dpy, x, y, 1500); /* the window's first paints */
  for (int i = 0; i < rounds; ++i) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XFlush(dpy);
    const unsigned long before = Settle(dpy, x, y, 300);
    const double start = Now();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XFlush(dpy);
    while (Pixel(dpy, x, y) == before && Now() - start < 5000) {
    }
    ms[i] = Now() - start;
    printf("press_ms %.2f\n", ms[i]);
    XTestFakeMotionEvent(dpy, -1, r + 200, b + 200, CurrentTime); /* away: the release clicks nothing */
    XFlush(dpy);
    Settle(dpy, x, y, 200);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
  }
  qsort(ms, (size_t)rounds, sizeof *ms, Compare);
  printf("median_ms %.2f\np95_ms %.2f\n", ms[rounds / 2], ms[(rounds * 95 + 99) / 100 - 1]);
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  free(ms);
  XCloseDisplay(dpy);
  return 0;
}
