// Windows: the mouse's own motion is not read yet (Raw Input is the way);
// positions alone are sent.
#include "capture/raw_motion.h"

#include "base/console.h"

bool raw_motion_start() {
  console_line(level_info, "Raw motion is not read on Windows yet: the pointer's positions alone are sent\n");
  return false;
}

void raw_motion_stop() {}
