#include "capture/devices/session_lock.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <string_view>

#include "base/console.h"

namespace {

constexpr const char *logind = "org.freedesktop.login1";
constexpr const char *session_interface = "org.freedesktop.login1.Session";

sd_bus *bus = nullptr;
sd_bus_slot *watch = nullptr;
char *session_path = nullptr;
bool locked = false;
bool unavailable_said = false;

constexpr const char *unreachable = "logind cannot be reached";

void take(bool now_locked) {
  if (now_locked == locked) return;
  locked = now_locked;
  console_line(level_info, locked ? "the session is locked: keys are not sent until it is unlocked\n"
                                  : "the session is unlocked: keys are sent again\n");
}

// Reads the lock state; null when read, else why it could not be.
const char *read_locked_hint() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int hint = 0;
  const int result = sd_bus_get_property_trivial(bus, logind, session_path, session_interface, "LockedHint",
                                                 &error, 'b', &hint);
  const bool no_logind =
      sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                             SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_DISCONNECTED);
  sd_bus_error_free(&error);
  if (result >= 0) {
    take(hint != 0);
    return nullptr;
  }
  return no_logind || !sd_bus_is_open(bus) ? unreachable : "logind knows no session of this client";
}

// PropertiesChanged(interface, changed, invalidated): LockedHint is in
// changed, or only named in invalidated.
int on_properties_changed(sd_bus_message *message, void *, sd_bus_error *) {
  const char *interface = nullptr;
  if (sd_bus_message_read(message, "s", &interface) < 0) return 0;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char *name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return 0;
    int hint = 0;
    if (std::string_view(name) == "LockedHint" && sd_bus_message_read(message, "v", "b", &hint) >= 0)
      take(hint != 0);
    else
      sd_bus_message_skip(message, "v");
    sd_bus_message_exit_container(message);
  }
  sd_bus_message_exit_container(message);
  return 0;
}

// Without logind's word the lock screen cannot be told apart: said once.
int give_up(const char *why) {
  session_lock_end();
  if (!unavailable_said) {
    unavailable_said = true;
    console_line(level_info, "%s: keys typed on the lock screen would be sent too\n", why);
  }
  return -1;
}

}  // namespace

int session_lock_begin() {
  locked = false;
  if (sd_bus_open_system(&bus) < 0) return give_up(unreachable);
  const char *id = std::getenv("XDG_SESSION_ID");
  if (sd_bus_path_encode("/org/freedesktop/login1/session", id && *id ? id : "auto", &session_path) < 0 ||
      sd_bus_match_signal(bus, &watch, logind, session_path, "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", on_properties_changed, nullptr) < 0)
    return give_up(unreachable);
  if (const char *problem = read_locked_hint()) return give_up(problem);
  return sd_bus_get_fd(bus);
}

void session_lock_process() {
  if (!bus) return;
  int result;
  while ((result = sd_bus_process(bus, nullptr)) > 0) {
  }
  if (result < 0) {
    // logind went away: nothing is known any more.
    take(false);
    give_up(unreachable);
  }
}

bool session_lock_locked() { return locked; }

void session_lock_end() {
  watch = sd_bus_slot_unref(watch);
  bus = sd_bus_flush_close_unref(bus);
  std::free(session_path);
  session_path = nullptr;
  locked = false;
}
