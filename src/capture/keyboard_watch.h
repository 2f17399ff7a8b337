// The system's keyboard layout changed while the hook runs: the hook's own
// tables, from which it names what a key types, are read anew, from the next
// key on, so that what the overlay learns of the caps' legends follows.
#pragma once

/** Starts watching for a new layout (X11: XKB's new-keyboard and map notifications). */
void keyboard_watch_start();

/** Stops watching; the watch's thread joined. */
void keyboard_watch_stop();

/**
 * On the hook's thread, before an event of the hook is handled: when the
 * layout changed since, the hook's tables are read anew. Cheap otherwise.
 */
void keyboard_watch_follow();
