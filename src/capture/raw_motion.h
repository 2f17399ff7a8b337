// The mouse's own relative motion (--raw-motion), beside the pointer's
// positions: a first-person game holds the pointer still (it grabs it and
// puts it back every frame), so its positions say nothing of the aim, and
// the device's counts do. Each motion is dispatched as a relative-motion
// record; the network thread sums a cycle's into one.
#pragma once

#include <cstdint>

/**
 * Starts reading the mouse's own motion, on a thread of its own. \returns
 * false when this system gives none (said in one line), the run going on
 * with positions alone.
 */
bool raw_motion_start();

/** Stops reading; the thread joined. */
void raw_motion_stop();
