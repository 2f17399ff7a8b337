// The keyboard layout of a session read from the devices, as the console and
// the Wayland compositors find it.
#pragma once

#include <string>

/** Where the system keeps its keyboard layout (Debian's console-setup). */
inline constexpr const char *keyboard_layout_system_file = "/etc/default/keyboard";

struct keyboard_layout {
  std::string model, layout, variant, options;
  std::string source;  // where it came from: "XKB_DEFAULT_LAYOUT", the file's path, or "the default"
};

/**
 * The XKB_DEFAULT_MODEL/LAYOUT/VARIANT/OPTIONS environment when
 * XKB_DEFAULT_LAYOUT is set (what compositors honour first); else the file
 * at path (/etc/default/keyboard: XKBMODEL="pc105", XKBLAYOUT="de" ...)
 * when it names a layout; else "us".
 */
keyboard_layout keyboard_layout_read(const char *path);
