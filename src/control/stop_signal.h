// Stop requests from the console: Ctrl+C and its kin run the handler on an
// ordinary thread, never in signal context, so that it may join threads.
// On POSIX systems SIGINT, SIGTERM and SIGHUP are blocked in every thread and
// one waiting thread takes them; on Windows the C runtime delivers SIGINT and
// SIGBREAK on a thread of its own, and the console's close, a logoff or a
// shutdown are a stop too, carried out before the system ends the process.
#pragma once

#include <atomic>

/** Set once a stop signal has been taken; start-up steps check it. */
extern std::atomic<bool> stop_requested;

/**
 * Has handler called, with the signal's number, for each stop signal taken.
 * Call before any other thread exists (POSIX: the signals are blocked in the
 * calling thread, and so in every thread it starts later).
 * \returns false when that could not be set up.
 */
bool stop_signal_install(void (*handler)(int signal_number));

/** Stops taking signals; when it returns, no handler call is running. */
void stop_signal_uninstall();
