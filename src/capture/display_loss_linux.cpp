#include "capture/display_loss.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/console.h"

std::atomic<bool> display_lost{false};
std::atomic<bool> display_exit_held{false};

extern "C" Display *__real_XOpenDisplay(const char *name);

namespace {

// Connections whose loss lets their caller carry on. Constant-initialised:
// the hook library opens its first connection before main.
std::mutex watched_lock;
Display *watched[16];
size_t watched_count = 0;
std::atomic<bool> display_was_open{false};
std::thread::id main_thread;

bool is_watched(Display *display) {
  std::lock_guard lock(watched_lock);
  for (size_t i = 0; i < watched_count; ++i)
    if (watched[i] == display) return true;
  return false;
}

void report(const char *name) {
  if (!display_lost.exchange(true))
    console_line(level_error, "Lost the connection to the X display \"%s\"\n", name);
}

// Xlib's handler for a broken connection, process-wide. Its default prints a
// message and ends the process; this one reports the loss and returns. For
// a connection nobody watched, Xlib ends the process next, on this thread.
int report_loss(Display *display) {
  if (!is_watched(display)) display_exit_held.store(true);
  report(DisplayString(display));
  return 0;
}

// Called next, per watched connection, in place of ending the process;
// returning leaves the connection marked broken, and its later calls return
// at once.
void carry_on(Display *, void *) {}

void install_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(report_loss); });
}

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int (*run_ender)() = nullptr;
std::atomic<bool> main_leaving{false};

// The first of exit's handlers. Another thread on which Xlib ends the process
// is held here, for good, while the main thread ends the run and the
// process; on the main thread, the run is ended here.
void hold_xlib_exit() {
  if (!display_lost.load()) return;
  if (std::this_thread::get_id() != main_thread) {
    if (!display_exit_held.load()) return;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (main_leaving.load() || !run_ender) return;
  end_process(run_ender());
}

}  // namespace

void display_loss_setup(int (*end_run)()) {
  main_thread = std::this_thread::get_id();
  run_ender = end_run;
  install_handler();
  // exit takes each handler off its list as it calls it: should two threads
  // be ended by Xlib at once (the hook's and SDL's), each meets one.
  for (int i = 0; i < 3; ++i) std::atexit(hold_xlib_exit);
}

void display_loss_leaving() { main_leaving.store(true); }

void display_watch(void *display) {
  install_handler();
  XSetIOErrorExitHandler(static_cast<Display *>(display), carry_on, nullptr);
  std::lock_guard lock(watched_lock);
  if (watched_count < std::size(watched)) watched[watched_count++] = static_cast<Display *>(display);
}

bool display_check_lost() {
  if (display_lost.load()) return true;
  if (!display_was_open.load()) return false;
  if (Display *display = __real_XOpenDisplay(nullptr)) {
    XCloseDisplay(display);
    return false;
  }
  const char *name = std::getenv("DISPLAY");
  report(name ? name : "");
  return true;
}

void display_exit_if_held(int code) {
  if (display_exit_held.load()) end_process(code);
}

// The hook library opens its display connections itself; its calls are
// linked to this instead (--wrap=XOpenDisplay), so each one is watched.
extern "C" Display *__wrap_XOpenDisplay(const char *name) {
  Display *display = __real_XOpenDisplay(name);
  if (display) {
    display_watch(display);
    display_was_open.store(true);
  }
  return display;
}

// The hook library reads the keyboard's keycode name when it starts and
// compares it before it checks it for null, which XGetAtomName gives on a
// broken connection: it is given an empty name instead.
extern "C" char *__real_XGetAtomName(Display *display, Atom atom);
extern "C" char *__wrap_XGetAtomName(Display *display, Atom atom) {
  static char no_name[] = "";
  char *name = __real_XGetAtomName(display, atom);
  return name ? name : no_name;
}

// Once a display has been lost, the hook library's closing of its broken
// connections (as its start fails) has been seen to crash inside Xlib's
// extension bookkeeping while SDL was opening a connection of its own on
// another thread: a broken connection is left as it is, for the process's
// end, which comes soon.
extern "C" int __real_XCloseDisplay(Display *display);
extern "C" int __wrap_XCloseDisplay(Display *display) {
  if (display_lost.load()) return 0;
  return __real_XCloseDisplay(display);
}
