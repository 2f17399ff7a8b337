// A first-person game's hold on the pointer, for the tests: a window that
// grabs the pointer and puts it back at its centre after every motion, as
// such games do. Prints "holding" once the grab is taken, then runs until
// killed.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0);
  XSelectInput(display, window, PointerMotionMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
  }
  const int centre_x = width / 2, centre_y = height / 2;
  if (XGrabPointer(display, window, True, PointerMotionMask, GrabModeAsync, GrabModeAsync, window, None,
                   CurrentTime) != GrabSuccess)
    return 2;
  XWarpPointer(display, None, window, 0, 0, 0, 0, centre_x, centre_y);
  XSync(display, False);
  std::printf("holding\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MotionNotify) continue;
    if (event.xmotion.x == centre_x && event.xmotion.y == centre_y) continue;  // its own warp
    XWarpPointer(display, None, window, 0, 0, 0, 0, centre_x, centre_y);
    XFlush(display);
  }
}
