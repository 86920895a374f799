/* A bare XPutImage of a 1000x620 ARGB image into a 32-bit window and a round trip, the baseline
   for presenting a host's full repaint (bench_kit_present). Prints the median of the runs in ms
   as "BM_BareXPutImage <ms>". Needs $DISPLAY. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kWidth = 1000, kHeight = 620, kRuns = 200 };

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  XVisualInfo info;
  if (!XMatchVisualInfo(dpy, screen, 32, TrueColor, &info)) return 1;
  XSetWindowAttributes attrs;
  memset(&attrs, 0, sizeof attrs);
  attrs.colormap = XCreateColormap(dpy, RootWindow(dpy, screen), info.visual, AllocNone);
  Window w = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, kWidth, kHeight, 0, 32, InputOutput, info.visual,
                           CWColormap | CWBorderPixel | CWBackPixmap, &attrs);
  XMapWindow(dpy, w);
  GC gc = XCreateGC(dpy, w, 0, NULL);
  unsigned int* pixels = malloc((size_t)kWidth * kHeight * 4);
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xFF000000u | (unsigned int)(i * 2654435761u >> 8);
  XImage* image = XCreateImage(dpy, info.visual, 32, ZPixmap, 0, (char*)pixels, kWidth, kHeight, 32, kWidth * 4);
  XSync(dpy, False);
  double times[kRuns];
  for (int run = 0; run < kRuns; ++run) {
    double start = Now();
    XPutImage(dpy, w, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XSync(dpy, False);
    times[run] = Now() - start;
  }
  qsort(times, kRuns, sizeof times[0], Compare);
  printf("BM_BareXPutImage %.3f\n", times[kRuns / 2]);
  XDestroyImage(image); /* frees pixels */
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
  return 0;
}
