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

// The raw counts of axes 0 and 1 (x, y) of an event, fractions carried over.
double carried_x = 0, carried_y = 0;
void take(const XIRawEvent &event) {
  if (!is_relative(event.sourceid)) return;
  double moved[2] = {0, 0};
  const double *value = event.raw_values;
  for (int axis = 0; axis < event.valuators.mask_len * 8; ++axis) {
    if (!XIMaskIsSet(event.valuators.mask, axis)) continue;
    if (axis < 2) moved[axis] = *value;
    ++value;
  }
  carried_x += moved[0];
  carried_y += moved[1];
  const double dx = std::trunc(carried_x), dy = std::trunc(carried_y);
  if (dx == 0 && dy == 0) return;
  carried_x -= dx;
  carried_y -= dy;
  input_record record{};
  write_field(record, input_field::time, static_cast<uint64_t>(event.time));
  write_field(record, input_field::mask, capture_last_mask());
  write_field(record, input_field::type, uint16_t{input_mouse_moved_relative});
  // Counts past 16 bits in one event are no hand's: the sum is kept whole by
  // the network thread, each event's cut.
  write_field(record, input_field::x, static_cast<int16_t>(std::fmax(-32768, std::fmin(32767, dx))));
  write_field(record, input_field::y, static_cast<int16_t>(std::fmax(-32768, std::fmin(32767, dy))));
  capture_dispatch(record);
}

void read_motion() {
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (!display_lost.load()) {
    while (XPending(display) > 0 && !display_lost.load()) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie &cookie = event.xcookie;
      if (cookie.type != GenericEvent || cookie.extension != xi_opcode || !XGetEventData(display, &cookie)) continue;
      if (cookie.evtype == XI_RawMotion) take(*static_cast<const XIRawEvent *>(cookie.data));
      XFreeEventData(display, &cookie);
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
    console_line(level_info, "Raw motion needs XInput 2.1, which this X server lacks: positions alone are sent\n");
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
