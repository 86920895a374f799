/* A plain Xlib program that repaints on a press: a 400x300 grey window, a 120x40 button drawn
 * dark at its top left (20,20) that turns light while the left button is held on it. It prints
 * "rect button L T R B" (screen) once mapped, then runs until killed. The press-latency
 * benchmark measures it beside the kit's window. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 100, 80, 400, 300, 0, 0, 0xC0C0C0);
  XSelectInput(dpy, w, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XStoreName(dpy, w, "press plain");
  XMapWindow(dpy, w);
  GC gc = XCreateGC(dpy, w, 0, NULL);
  int pressed = 0, announced = 0;
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == ButtonPress && e.xbutton.button == 1) pressed = 1;
    if (e.type == ButtonRelease && e.xbutton.button == 1) pressed = 0;
    if (e.type == Expose || e.type == ButtonPress || e.type == ButtonRelease) {
      XSetForeground(dpy, gc, pressed ? 0x707070 : 0x303030);
      XFillRectangle(dpy, w, gc, 20, 20, 120, 40);
      XFlush(dpy);
    }
    if (e.type == Expose && !announced) {
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(dpy, w, RootWindow(dpy, screen), 20, 20, &x, &y, &child);
      printf("rect button %d %d %d %d\n", x, y, x + 120, y + 40);
      fflush(stdout);
      announced = 1;
    }
  }
}
