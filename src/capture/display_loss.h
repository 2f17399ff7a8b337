// The loss of the display while capturing. Xlib ends the process when a
// display connection breaks, from whichever thread noticed it, with the other
// threads still running. Instead, every display connection the capture opens
// reports its loss here and lets its caller carry on, so that the run can end
// in order.
#pragma once

#include <atomic>

/** Set once a watched display connection has broken. */
extern std::atomic<bool> display_lost;

/**
 * Makes the loss of display (an Xlib Display) an orderly event: the first
 * loss of any connection prints "Lost the connection to the X display ..."
 * and sets display_lost; a watched connection's calls then fail and return.
 */
void display_watch(void *display);
