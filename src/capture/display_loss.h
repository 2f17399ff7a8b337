// The loss of the display while capturing. Xlib ends the process when a
// display connection breaks, from whichever thread noticed it, with the other
// threads still running. Instead, every display connection the capture opens
// reports its loss here and lets its caller carry on, so that the run can end
// in order. SDL opens its connections through dlsym, out of reach: should one
// of them break, Xlib's end of the process is held on the thread that noticed
// it, and the main thread ends the run in order, then the process.
#pragma once

#include <atomic>

/** Set once a display connection has broken. */
extern std::atomic<bool> display_lost;

/**
 * Set once a display connection that could not be watched has broken: Xlib
 * holds the thread that noticed it in the process's exit, and the process
 * ends with display_exit_if_held.
 */
extern std::atomic<bool> display_exit_held;

/**
 * Takes every display loss from here on as an orderly event. Call first in
 * main, from the main thread. Should Xlib end the process from the main
 * thread itself (a connection that breaks while it is being opened),
 * end_run is called there to end the run in order, and the process ends
 * with the code it returns.
 */
void display_loss_setup(int (*end_run)());

/** Says that main is returning: the process's end is its own from here on. */
void display_loss_leaving();

/**
 * Makes the loss of display (an Xlib Display) an orderly event: the first
 * loss of any connection prints "Lost the connection to the X display ..."
 * and sets display_lost; a watched connection's calls then fail and return.
 */
void display_watch(void *display);

/**
 * For a capture that failed to start: when a display was open before and the
 * default display cannot be opened now, reports its loss as a broken
 * connection does.
 * \returns true when the display is lost.
 */
bool display_check_lost();

/** Ends the process with code, its output flushed, when display_exit_held is set. */
void display_exit_if_held(int code);
