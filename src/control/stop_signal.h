// Stop requests from the console. Signal handlers on this platform run in
// signal context, where a thread cannot be joined; so the stop signals are
// blocked in every thread and one waiting thread takes them and calls the
// handler on an ordinary thread.
#pragma once

#include <atomic>

/** Set once a stop signal has been taken; start-up steps check it. */
extern std::atomic<bool> stop_requested;

/**
 * Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it
 * starts later) and starts the waiting thread, which calls handler with the
 * signal's number for each one taken. Call before any other thread exists.
 * \returns false when the waiting thread could not be started.
 */
bool stop_signal_install(void (*handler)(int signal_number));

/** Ends and joins the waiting thread. */
void stop_signal_uninstall();
