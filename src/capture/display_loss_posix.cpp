#include "capture/display_loss.h"

#include <X11/Xlib.h>

#include <mutex>

#include "control/console.h"

std::atomic<bool> display_lost{false};

namespace {

// Xlib's handler for a broken connection, process-wide. Its default prints a
// message and ends the process; this one reports the loss and returns.
int report_loss(Display *display) {
  if (!display_lost.exchange(true))
    console_line(level_error, "Lost the connection to the X display \"%s\"\n", DisplayString(display));
  return 0;
}

// Called next, per connection, in place of ending the process; returning
// leaves the connection marked broken, and its later calls return at once.
void carry_on(Display *, void *) {}

}  // namespace

void display_watch(void *display) {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(report_loss); });
  XSetIOErrorExitHandler(static_cast<Display *>(display), carry_on, nullptr);
}

// The hook library opens its display connections itself; its calls are
// linked to this instead (--wrap=XOpenDisplay), so each one is watched.
extern "C" Display *__real_XOpenDisplay(const char *name);
extern "C" Display *__wrap_XOpenDisplay(const char *name) {
  Display *display = __real_XOpenDisplay(name);
  if (display) display_watch(display);
  return display;
}
