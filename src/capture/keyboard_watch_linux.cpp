// X11: a display connection of its own, on a thread of its own, hears XKB's
// notifications of a new keyboard or a new map (setxkbmap, a desktop's
// layout switch), each change a burst of them: once a burst has settled,
// the hook's thread reads its tables anew when it next dispatches, as the
// hook library does when it starts.
#include "capture/keyboard_watch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "base/console.h"
#include "capture/display_loss.h"

// The hook library's own: its keyboard map and button map read, and let go.
extern "C" void load_input_helper();
extern "C" void unload_input_helper();

namespace {

std::atomic<bool> changed{false};
std::thread watcher;
Display *display = nullptr;
int stop_fd = -1;
int xkb_event = 0;

// A burst of notifications is over once none came for this long: the map
// is then the new layout's whole, not a part of it.
constexpr int settle_ms = 100;

void watch() {
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
  bool settling = false;
  while (!display_lost.load()) {
    while (XPending(display) > 0 && !display_lost.load()) {
      XEvent event;
      XNextEvent(display, &event);
      const auto &xkb = reinterpret_cast<const XkbAnyEvent &>(event);
      if (event.type == xkb_event && (xkb.xkb_type == XkbNewKeyboardNotify || xkb.xkb_type == XkbMapNotify))
        settling = true;
    }
    const int ready = poll(fds, 2, settling ? settle_ms : -1);
    if (ready < 0) continue;
    if (ready == 0) {  // the burst settled
      settling = false;
      changed.store(true);
      continue;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
  }
}

}  // namespace

void keyboard_watch_start() {
  int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0, reason = 0;
  display = XkbOpenDisplay(nullptr, &xkb_event, &error, &major, &minor, &reason);
  if (!display) return;  // no XKB: the tables stay as the hook read them
  display_watch(display);
  const unsigned which = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  XkbSelectEvents(display, XkbUseCoreKbd, which, which);
  XFlush(display);
  stop_fd = eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    XCloseDisplay(display);
    display = nullptr;
    return;
  }
  watcher = std::thread(watch);
}

void keyboard_watch_stop() {
  if (!watcher.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken =
      write(stop_fd, &one, sizeof(one));  // a full counter wakes it as well
  watcher.join();
  close(stop_fd);
  stop_fd = -1;
  XCloseDisplay(display);
  display = nullptr;
  changed.store(false);
}

void keyboard_watch_follow() {
  if (!changed.load(std::memory_order_relaxed) || !changed.exchange(false)) return;
  unload_input_helper();
  load_input_helper();
  console_line(level_info,
               "The keyboard layout changed: keys are named by the new one from the next key on\n");
}
