// Which input devices the helper hands over: what udev calls a keyboard, a
// mouse or a touchpad, never a joystick or a gamepad (logind gives the
// user those already), and only their event nodes.
#pragma once

#include <string_view>

/**
 * Whether a device of the input subsystem is handed over, by its sysname
 * ("event7") and its udev properties (property(name) gives the value or
 * null).
 */
template <typename Property>
bool helper_hands_over(const char *sysname, Property &&property) {
  const auto is = [&](const char *name) {
    const char *value = property(name);
    return value && value[0] == '1' && value[1] == 0;
  };
  if (!sysname || !std::string_view(sysname).starts_with("event")) return false;
  if (is("ID_INPUT_JOYSTICK")) return false;
  return is("ID_INPUT_KEYBOARD") || is("ID_INPUT_MOUSE") || is("ID_INPUT_TOUCHPAD");
}
