// Whether the user's session is locked, as logind says (the session's
// LockedHint over the system bus), watched for changes: while it is, what is
// typed belongs to the lock screen.
#pragma once

/**
 * Connects to logind and reads the session's lock state: the session named
 * by XDG_SESSION_ID, else the caller's own. When logind cannot be reached,
 * says once that the lock screen's keys cannot be held back.
 * \returns the descriptor to poll (POLLIN) for changes, or -1 without logind.
 */
int session_lock_begin();

/** Reads what arrived on the descriptor; prints a line when the state changes. */
void session_lock_process();

/** True while the session is locked. */
bool session_lock_locked();

/** Closes the connection; the state reads as unlocked afterwards. */
void session_lock_end();
