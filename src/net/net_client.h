// The client's one WebSocket connection. A dedicated network thread resolves
// and connects to client_config.host and sends, at most once every 5 ms, one
// binary event_batch holding everything queued since the last one. The first
// record after a quiet cycle is sent at once: the thread waits for input,
// not for the clock, while there is nothing to send.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <mongoose.h>

#include "net/flow_control.h"  // the marks the flow rules hold the connection to

/**
 * The cycle: no two batches are handed over less than this apart, timed on
 * the monotonic clock to the microsecond (whole milliseconds would let two
 * batches go 4.1 ms apart).
 */
inline constexpr unsigned net_cycle_ms = 5;
inline constexpr uint64_t net_cycle_us = net_cycle_ms * 1000u;
/** The time a run gives the connection and the WebSocket handshake. */
inline constexpr unsigned net_connect_window_ms = 100;
/** The longest a name lookup may take: the rest of the window is for connecting. */
inline constexpr unsigned net_lookup_limit_ms = net_connect_window_ms * 3 / 4;
/** An address that has not connected by then gives way to the resolver's next one. */
inline constexpr unsigned net_attempt_limit_ms = 25;

/** True while the network thread is meant to run. */
extern std::atomic<bool> net_running;
/** Set once the WebSocket handshake has completed and its answer checked; cleared by net_stop. */
extern std::atomic<bool> net_connected;
/**
 * Set when the connection failed or was lost: every end of the run but the
 * server's orderly close and a stop. Cleared by net_start.
 */
extern std::atomic<bool> net_failed;
/** The network thread; held until net_stop joins it. */
extern std::thread net_thread;
/**
 * Called on the network thread with the time (monotonic_ns / 1000) and size of each
 * batch as it is handed to the connection, when set: for tests and
 * benchmarks, which see the cycle from inside.
 */
extern std::atomic<void (*)(uint64_t handed_over_us, size_t bytes)> net_handover_observer;

/**
 * Installs the log sink and starts the network thread unless it runs already.
 * For a wss:// address it first reads the trusted CAs, which is no part of
 * the connection window.
 * \returns false only when the system refused to create the thread.
 */
bool net_start();

/**
 * Stops and joins the network thread if one is held, then prints "network
 * stopped". Never on the network thread.
 */
void net_stop();

/**
 * Why the last run did not connect, in words naming the address and the
 * likely cause, for the line before "Failed to connect to server"; "" when
 * the failure's own line said it.
 */
std::string net_connect_failure_words();

/**
 * Whether the last run's failure is still being looked into (the server
 * is asked, on a connection of its own, what it speaks), so that its words
 * are not final yet.
 */
bool net_connect_failure_pending();
