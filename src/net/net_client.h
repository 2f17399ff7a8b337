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
/**
 * A server that lets more than this wait unsent (mongoose's buffer and the
 * system's together), or lets a batch wait longer, is not keeping up: input
 * is held back, coalesced, until what waits falls to the low mark (and none
 * of it is that old), then its latest state is sent in one batch. At 8000
 * mouse moves a second, the heaviest input measured, the client sends about
 * 210 kB/s: 64 KiB is 0.3 s of it.
 */
inline constexpr size_t net_backlog_high_bytes = 64 * 1024;
inline constexpr unsigned net_backlog_high_age_ms = 500;
inline constexpr size_t net_backlog_low_bytes = 16 * 1024;
/**
 * More queued in one cycle than this (a burst no hand makes: an input
 * device's backlog let go at once) is held back and coalesced as for a
 * server that does not keep up, so that no batch is larger than a backlog.
 */
inline constexpr size_t net_batch_limit_bytes = net_backlog_high_bytes;
/**
 * A server that takes nothing at all for this long, while output waits, is
 * given up: longer than a streaming host freezes on a scene switch or a busy
 * machine, and longer than a host that reads slowly can look as if it read
 * nothing. A host's TCP frees its receive buffer, and opens a window it has
 * shut, only a whole received segment at a time, and on loopback segments
 * are up to 64 KiB: reading 1 KiB a second, it shows no progress for about a
 * minute.
 */
inline constexpr unsigned net_server_silence_limit_ms = 90000;
/**
 * Held-back input and the batch limit keep the client's own output near the
 * high mark; only answers to a server's pings can pile up past this, and the
 * run ends then.
 */
inline constexpr size_t net_unsent_limit = 1024 * 1024;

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
