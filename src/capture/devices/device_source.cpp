#include "capture/devices/device_source.h"

#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/console.h"
#include "capture/capture_source.h"
#include "capture/devices/device_input.h"
#include "capture/devices/display_box.h"
#include "capture/devices/input_helper_link.h"
#include "capture/devices/session_lock.h"
#include "capture/dispatch.h"
#include "capture/keyboard_layout.h"
#include "control/settings.h"

namespace {

constexpr const char *seat = "seat0";
constexpr const char *drm_dir = "/sys/class/drm";

// Written by device_source_stop to wake the loop; made once, kept open, so
// that a stop from another thread never meets a closed descriptor.
std::atomic<int> wake_fd{-1};
std::atomic<bool> stop_wanted{false};

// A stop from another thread returns once the run has reported the hook
// disabled, as the hook library's does; the run's own thread cannot wait.
std::mutex loop_lock;
std::condition_variable loop_ended;
bool loop_running = false;  // guarded by loop_lock
std::atomic<std::thread::id> loop_thread{};

void loop_state(bool running) {
  std::lock_guard lock(loop_lock);
  loop_running = running;
  if (!running) loop_ended.notify_all();
}

// The state of one run, touched by its thread only (libinput calls back on it).
struct device_run {
  libinput *context;
  std::string first_refused;  // "<path>: <reason>" of the first device that could not be opened
  uint32_t seed_leds;         // the LEDs lit on the devices opened at start
  int devices;                // keyboards and pointing devices present
  device_input input;
  xkb_context *xkb;
  xkb_keymap *keymap;
  xkb_state *keys;
  bool passing;                  // whether the key being handled reaches the queue
  std::bitset<KEY_CNT> pressed;  // keys whose press was sent: their release is, too
  bool refused_access;           // every device that could not be opened was not the user's to read
  // Through the input helper: the device being added, which libinput opens
  // at once (its node and the descriptor the helper gave), and the devices
  // added, by node.
  bool helped;
  const helper_news *offered;
  std::map<std::string, libinput_device *> helped_devices;
};
device_run run;

uint64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool is_key_event(uint16_t type) {
  return type == input_key_pressed || type == input_key_released || type == input_key_typed;
}

void emit(const input_record &record) {
  if (is_key_event(input_record_type(record)) && !run.passing) return;
  capture_dispatch(record);
}

void emit_hook_state(input_event_type type) {
  input_record record{};
  write_field(record, input_field::time, now_ms());
  write_field(record, input_field::type, type);
  capture_dispatch(record);
}

// The devices are opened by the client itself, read-only in effect: they
// are never grabbed, so the desktop goes on seeing every event.
// Through the helper, a device is "opened" by taking the descriptor it gave.
int open_device(const char *path, int flags, void *) {
  int fd = -1;
  if (run.helped) {
    if (!run.offered || run.offered->node != path) return -ENOENT;
    fd = run.offered->fd;
    run.offered = nullptr;
  } else {
    fd = open(path, flags | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    console_line(level_info, "cannot read %s: %s\n", path, std::strerror(error));
    if (run.first_refused.empty()) {
      run.first_refused = std::string(path) + ": " + std::strerror(error);
      run.refused_access = true;
    }
    run.refused_access = run.refused_access && (error == EACCES || error == EPERM);
    return -error;
  }
  unsigned long leds = 0;
  if (ioctl(fd, EVIOCGLED(sizeof(leds)), &leds) >= 0) run.seed_leds |= static_cast<uint32_t>(leds);
  return fd;
}

void close_device(int fd, void *) { close(fd); }

const libinput_interface device_access{open_device, close_device};

// libinput's own lines: its errors always, the rest with --verbose.
void libinput_line(libinput *, libinput_log_priority priority, const char *format, va_list args) {
  if (priority < LIBINPUT_LOG_PRIORITY_ERROR && !client_config.verbose) return;
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  const size_t length = std::strlen(text);
  console_line(priority >= LIBINPUT_LOG_PRIORITY_ERROR ? level_error : level_info, "libinput: %s%s", text,
               length && text[length - 1] == '\n' ? "" : "\n");
}

bool keyboard_layout_ready() {
  const keyboard_layout layout = keyboard_layout_read(keyboard_layout_system_file);
  run.xkb = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!run.xkb) return false;
  const auto text = [](const std::string &value) { return value.empty() ? nullptr : value.c_str(); };
  const xkb_rule_names names{"evdev", text(layout.model), text(layout.layout), text(layout.variant),
                             text(layout.options)};
  run.keymap = xkb_keymap_new_from_names(run.xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!run.keymap) {
    console_line(level_error, "the keyboard layout \"%s\" (%s) cannot be compiled; using \"us\"\n",
                 layout.layout.c_str(), layout.source.c_str());
    const xkb_rule_names us{"evdev", nullptr, "us", nullptr, nullptr};
    run.keymap = xkb_keymap_new_from_names(run.xkb, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  run.keys = run.keymap ? xkb_state_new(run.keymap) : nullptr;
  return run.keys != nullptr;
}

bool is_input_device(libinput_device *device) {
  return libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_KEYBOARD) ||
         libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_POINTER) ||
         libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_TABLET_TOOL) ||
         libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_TOUCH);
}

void device_changed(libinput_event *event, bool added) {
  libinput_device *device = libinput_event_get_device(event);
  if (!is_input_device(device)) return;
  run.devices += added ? 1 : -1;
  console_line(level_info, "input device %s: %s (%s)\n", added ? "added" : "removed",
               libinput_device_get_name(device), libinput_device_get_sysname(device));
}

uint64_t event_ms(uint64_t microseconds) { return microseconds / 1000; }

void key_event(libinput_event_keyboard *key) {
  const uint32_t code = libinput_event_keyboard_get_key(key);
  const bool pressed = libinput_event_keyboard_get_key_state(key) == LIBINPUT_KEY_STATE_PRESSED;
  // The same key held on two keyboards is one press, as for the desktop.
  if (libinput_event_keyboard_get_seat_key_count(key) != (pressed ? 1u : 0u)) return;
  const bool known = code < KEY_CNT;
  // On the lock screen keys are the user's secret: no press is sent. A
  // release is sent when its press was, so that no key stays held (one
  // pressed before the lock) and none is let go that was never pressed.
  run.passing = pressed ? !session_lock_locked() : known && run.pressed[code];
  device_input_key(run.input, event_ms(libinput_event_keyboard_get_time_usec(key)), code, pressed);
  if (known) run.pressed[code] = pressed && run.passing;
}

void scroll_event(libinput_event_pointer *pointer, libinput_event_type type) {
  const uint64_t time = event_ms(libinput_event_pointer_get_time_usec(pointer));
  const libinput_pointer_axis axes[] = {LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL,
                                        LIBINPUT_POINTER_AXIS_SCROLL_HORIZONTAL};
  for (int axis = 0; axis < 2; ++axis) {
    if (!libinput_event_pointer_has_axis(pointer, axes[axis])) continue;
    const double notches =
        type == LIBINPUT_EVENT_POINTER_SCROLL_WHEEL
            ? libinput_event_pointer_get_scroll_value_v120(pointer, axes[axis]) / device_notch_v120
            : libinput_event_pointer_get_scroll_value(pointer, axes[axis]) / device_scroll_units_per_notch;
    device_input_scroll(run.input, time, axis, notches);
  }
}

// Absolute pointers, pens and touchscreens point at a place of the desktop:
// the pointer goes there, their range scaled to the box.
template <typename Event>
void point_at(Event *event, uint64_t (*time_usec)(Event *), double (*x)(Event *, uint32_t),
              double (*y)(Event *, uint32_t)) {
  const device_display_box box = run.input.box;
  device_input_motion_to(run.input, event_ms(time_usec(event)), x(event, static_cast<uint32_t>(box.width)),
                         y(event, static_cast<uint32_t>(box.height)));
}

void pointer_event(libinput_event *event, libinput_event_type type) {
  libinput_event_pointer *pointer = libinput_event_get_pointer_event(event);
  const uint64_t time = event_ms(libinput_event_pointer_get_time_usec(pointer));
  switch (type) {
    case LIBINPUT_EVENT_POINTER_MOTION:
      device_input_motion(run.input, time, libinput_event_pointer_get_dx(pointer),
                          libinput_event_pointer_get_dy(pointer));
      if (client_config.mouse && client_config.raw_motion)
        device_input_raw_motion(run.input, time, libinput_event_pointer_get_dx_unaccelerated(pointer),
                                libinput_event_pointer_get_dy_unaccelerated(pointer));
      break;
    case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE:
      point_at(pointer, libinput_event_pointer_get_time_usec,
               libinput_event_pointer_get_absolute_x_transformed,
               libinput_event_pointer_get_absolute_y_transformed);
      break;
    case LIBINPUT_EVENT_POINTER_BUTTON: {
      const bool pressed = libinput_event_pointer_get_button_state(pointer) == LIBINPUT_BUTTON_STATE_PRESSED;
      if (libinput_event_pointer_get_seat_button_count(pointer) != (pressed ? 1u : 0u)) break;
      device_input_button(run.input, time, libinput_event_pointer_get_button(pointer), pressed);
      break;
    }
    default: scroll_event(pointer, type); break;
  }
}

void handle_events() {
  libinput_dispatch(run.context);
  while (libinput_event *event = libinput_get_event(run.context)) {
    const libinput_event_type type = libinput_event_get_type(event);
    switch (type) {
      case LIBINPUT_EVENT_DEVICE_ADDED: device_changed(event, true); break;
      case LIBINPUT_EVENT_DEVICE_REMOVED: device_changed(event, false); break;
      case LIBINPUT_EVENT_KEYBOARD_KEY: key_event(libinput_event_get_keyboard_event(event)); break;
      case LIBINPUT_EVENT_POINTER_MOTION:
      case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE:
      case LIBINPUT_EVENT_POINTER_BUTTON:
      case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL:
      case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
      case LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS: pointer_event(event, type); break;
      case LIBINPUT_EVENT_TABLET_TOOL_AXIS:
      case LIBINPUT_EVENT_TABLET_TOOL_PROXIMITY:
        point_at(libinput_event_get_tablet_tool_event(event), libinput_event_tablet_tool_get_time_usec,
                 libinput_event_tablet_tool_get_x_transformed, libinput_event_tablet_tool_get_y_transformed);
        break;
      case LIBINPUT_EVENT_TOUCH_DOWN:
      case LIBINPUT_EVENT_TOUCH_MOTION:
        point_at(libinput_event_get_touch_event(event), libinput_event_touch_get_time_usec,
                 libinput_event_touch_get_x_transformed, libinput_event_touch_get_y_transformed);
        break;
      default: break;
    }
    libinput_event_destroy(event);
  }
}

void say_why_nothing_is_read() {
  if (!run.first_refused.empty())
    console_line(
        level_error,
        "cannot read the input devices (%s): add yourself to the input group: sudo usermod -aG input "
        "$USER, then log in again\n",
        run.first_refused.c_str());
  else
    console_line(level_error, "no keyboard or pointing device found among the input devices of %s\n", seat);
}

void follow_libinput_lines() {
  libinput_log_set_handler(run.context, libinput_line);
  libinput_log_set_priority(run.context,
                            client_config.verbose ? LIBINPUT_LOG_PRIORITY_DEBUG : LIBINPUT_LOG_PRIORITY_INFO);
}

// What the helper said: a device it handed over is added as if opened here
// (libinput takes the descriptor given for its node), one unplugged removed.
// \returns whether everything present has been handed over.
bool take_news(const std::vector<helper_news> &news) {
  bool ready = false;
  for (const helper_news &item : news) {
    if (item.kind == helper_news::ready) ready = true;
    if (item.kind == helper_news::added) {
      run.offered = &item;
      libinput_device *device = libinput_path_add_device(run.context, item.node.c_str());
      if (run.offered) close(item.fd);  // not taken: libinput did not want it
      run.offered = nullptr;
      if (device) run.helped_devices[item.node] = libinput_device_ref(device);
    }
    if (item.kind == helper_news::removed) {
      if (const auto found = run.helped_devices.find(item.node); found != run.helped_devices.end()) {
        libinput_path_remove_device(found->second);
        libinput_device_unref(found->second);
        run.helped_devices.erase(found);
      }
    }
  }
  handle_events();
  return ready;
}

// The devices are not the user's to read: the helper, started through the
// privilege prompt, hands them over. Waits for the prompt's answer and every
// device present; a stop meanwhile ends the wait.
bool open_through_helper() {
  console_line(
      level_info,
      "the input devices are not yours to read (%s): asking for permission to start cv-input-helper, "
      "which hands cv_client the keyboards and mice, read-only, and nothing else; your desktop may "
      "ask for your password\n",
      run.first_refused.c_str());
  libinput_unref(run.context);
  run.context = libinput_path_create_context(&device_access, nullptr);
  if (!run.context) {
    console_line(level_error, "libinput could not start\n");
    return false;
  }
  follow_libinput_lines();
  run.helped = true;
  run.first_refused.clear();
  if (!input_helper_start()) return false;
  pollfd watched[2] = {{input_helper_fd(), POLLIN, 0}, {wake_fd.load(), POLLIN, 0}};
  for (bool ready = false; !ready && !stop_wanted.load();) {
    if (poll(watched, 2, -1) < 0 && errno != EINTR) return false;
    std::vector<helper_news> news;
    if (!input_helper_read(news)) return false;  // the reason said
    ready = take_news(news);
  }
  if (run.devices > 0 || stop_wanted.load()) return true;
  say_why_nothing_is_read();
  return false;
}

// Opens every device there is; the first events (devices added, and any
// input already coming) are taken at once, so the input state is set first.
bool open_devices() {
  device_input_begin(run.input, display_box_read(drm_dir), run.keys, emit);
  udev *devices = udev_new();
  if (!devices) {
    console_line(level_error, "udev cannot be read: %s\n", std::strerror(errno));
    return false;
  }
  run.context = libinput_udev_create_context(&device_access, nullptr, devices);
  udev_unref(devices);  // the context holds its own reference
  if (!run.context) {
    console_line(level_error, "libinput could not start\n");
    return false;
  }
  follow_libinput_lines();
  if (libinput_udev_assign_seat(run.context, seat) != 0) {
    console_line(level_error, "libinput could not read the devices of %s\n", seat);
    return false;
  }
  handle_events();
  if (run.devices > 0) return true;
  if (run.refused_access && input_helper_available()) return open_through_helper();
  say_why_nothing_is_read();
  return false;
}

void wait_for_input() {
  const int lock_fd = session_lock_begin();
  // The helper's news, while it runs (-1 is not polled).
  pollfd watched[4] = {{libinput_get_fd(run.context), POLLIN, 0},
                       {wake_fd.load(), POLLIN, 0},
                       {lock_fd, POLLIN, 0},
                       {input_helper_fd(), POLLIN, 0}};
  while (!stop_wanted.load()) {
    if (poll(watched, 4, -1) < 0) {
      if (errno == EINTR) continue;
      console_line(level_error, "waiting for input failed: %s\n", std::strerror(errno));
      break;
    }
    if (watched[0].revents) handle_events();
    if (watched[2].revents) session_lock_process();
    if (watched[3].revents) {
      std::vector<helper_news> news;
      if (!input_helper_read(news)) watched[3].fd = -1;  // it ended, the reason said
      take_news(news);
    }
  }
  session_lock_end();
}

void close_devices() {
  if (run.helped) input_helper_stop();
  for (const auto &[node, device] : run.helped_devices) libinput_device_unref(device);
  if (run.context) libinput_unref(run.context);
  if (run.keys) xkb_state_unref(run.keys);
  if (run.keymap) xkb_keymap_unref(run.keymap);
  if (run.xkb) xkb_context_unref(run.xkb);
  run = {};
}

}  // namespace

int device_source_run() {
  run = {};
  stop_wanted.store(false);
  if (wake_fd.load() < 0) wake_fd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  uint64_t pending = 0;
  while (read(wake_fd.load(), &pending, sizeof(pending)) > 0) {
  }
  if (wake_fd.load() < 0 || !keyboard_layout_ready() || !open_devices() || stop_wanted.load()) {
    const bool stopped = stop_wanted.load();
    close_devices();
    if (stopped) return UIOHOOK_SUCCESS;  // stopped while the prompt waited
    return capture_source_failed;
  }
  device_input_seed_locks(run.input, run.seed_leds);
  loop_thread.store(std::this_thread::get_id());
  loop_state(true);
  emit_hook_state(input_hook_enabled);
  wait_for_input();
  emit_hook_state(input_hook_disabled);
  loop_state(false);
  close_devices();
  return UIOHOOK_SUCCESS;
}

int device_source_stop() {
  stop_wanted.store(true);
  const uint64_t one = 1;
  if (const int fd = wake_fd.load(); fd >= 0 && write(fd, &one, sizeof(one)) < 0) {
    // A full counter already wakes the loop.
  }
  if (loop_thread.load() != std::this_thread::get_id()) {
    std::unique_lock lock(loop_lock);
    loop_ended.wait(lock, [] { return !loop_running; });
  }
  return UIOHOOK_SUCCESS;
}
