// The size of the desktop a device-read pointer moves over, from the kernel's
// view of the connected displays.
#pragma once

#include "capture/devices/device_input.h"

/** Used when no connected display's mode can be read. */
inline constexpr device_display_box display_box_fallback{1920, 1080};

/**
 * The bounding box of the displays connected to the DRM connectors under
 * drm_dir (/sys/class/drm), placed side by side: the widths of their modes
 * (each connector's first listed mode, the one in use unless the desktop
 * chose another) summed, the tallest height. display_box_fallback when none
 * is connected or readable.
 */
device_display_box display_box_read(const char *drm_dir);
