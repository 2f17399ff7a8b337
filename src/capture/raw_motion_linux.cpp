// X11: XInput 2's raw motion on the root window, the device's own counts
// before the server's acceleration, which the server delivers while another
// client grabs the pointer (to a client that announces XInput 2.1 or later:
// one that announces 2.0 gets none during a grab). A display connection and
// a thread of their own; a device whose axes are absolute (a tablet, a
// remote desktop's pointer) moves no aim and is left out.
#include "capture/raw_motion.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

#include "base/console.h"
#include "capture/dispatch.h"
#include "capture/display_loss.h"
#include "wire/records.h"

namespace {

std::thread reader;
Display *display = nullptr;
int stop_fd = -1;
int xi_opcode = 0;

// Whether a device's first axis is relative, asked once per device.
std::map<int, bool> relative_devices;
bool is_relative(int device) {
  const auto known = relative_devices.find(device);
  if (known != relative_devices.end()) return known->second;
  bool relative = false;
  int count = 0;
  if (XIDeviceInfo *info = XIQueryDevice(display, device, &count)) {
    for (int i = 0; i < info->num_classes; ++i) {
      const auto *axis = reinterpret_cast<const XIValuatorClassInfo *>(info->classes[i]);
      if (axis->type == XIValuatorClass && axis->number == 0) relative = axis->mode == XIModeRelative;
    }
    XIFreeDeviceInfo(info);
  }
  relative_devices[device] = relative;
  return relative;
}

// How often a stream of motion is read: well inside the 5 ms cycle.
constexpr int gather_ms = 2;
bool took = false;  // motion was read since the last dispatch

// The raw counts of axes 0 and 1 (x, y) of the events read at once,
// fractions carried over, and the newest one's time.
double carried_x = 0, carried_y = 0;
Time newest = 0;
void take(const XIRawEvent &event) {
  if (!is_relative(event.sourceid)) return;
  const double *value = event.raw_values;
  for (int axis = 0; axis < event.valuators.mask_len * 8; ++axis) {
    if (!XIMaskIsSet(event.valuators.mask, axis)) continue;
    if (axis == 0) carried_x += *value;
    if (axis == 1) carried_y += *value;
    ++value;
  }
  newest = event.time;
  took = true;
}

// What the events read at once moved, as one record: the network thread
// sums a cycle's anyway, and each record costs a push.
void dispatch_taken() {
  const double dx = std::trunc(carried_x), dy = std::trunc(carried_y);  // whole counts; the fractions carried
  carried_x -= dx;
  carried_y -= dy;
  relative_motion_records(static_cast<int64_t>(dx), static_cast<int64_t>(dy), newest, capture_last_mask(),
                          capture_dispatch);
}

void read_motion() {
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (!display_lost.load()) {
    while (XPending(display) > 0 && !display_lost.load()) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie &cookie = event.xcookie;
      if (cookie.type != GenericEvent || cookie.extension != xi_opcode || !XGetEventData(display, &cookie))
        continue;
      if (cookie.evtype == XI_RawMotion) take(*static_cast<const XIRawEvent *>(cookie.data));
      XFreeEventData(display, &cookie);
    }
    // The network thread sends a cycle's motion at once: a wake for each of a
    // fast mouse's events (8000 a second) would cost more than all the rest.
    // What came is read together, at most every gather_ms.
    if (took) {
      took = false;
      dispatch_taken();
      if (poll(&fds[1], 1, gather_ms) > 0) return;  // stopped meanwhile
      continue;
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP))) return;
  }
}

}  // namespace

bool raw_motion_start() {
  display = XOpenDisplay(nullptr);
  int event = 0, error = 0;
  int major = 2, minor = 2;  // 2.1 or later: raw motion during another client's grab
  if (!display || !XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    console_line(level_info,
                 "Raw motion needs XInput 2.1, which this X server lacks: positions alone are sent\n");
    if (display) XCloseDisplay(display);
    display = nullptr;
    return false;
  }
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawMotion);
  XIEventMask events{XIAllMasterDevices, sizeof(mask), mask};
  XISelectEvents(display, DefaultRootWindow(display), &events, 1);
  XFlush(display);
  stop_fd = eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    XCloseDisplay(display);
    display = nullptr;
    return false;
  }
  relative_devices.clear();
  took = false;
  carried_x = carried_y = 0;
  reader = std::thread(read_motion);
  return true;
}

void raw_motion_stop() {
  if (!reader.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = write(stop_fd, &one, sizeof(one));
  reader.join();
  close(stop_fd);
  stop_fd = -1;
  XCloseDisplay(display);
  display = nullptr;
}
