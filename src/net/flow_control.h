// When the client sends, holds input back, catches up or gives up, from what
// waits unsent: a pure function of its inputs and of whether it holds, on
// the caller's clock, so that every mark can be tried on a fake one.
#pragma once

#include <cstddef>
#include <cstdint>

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
 * Held-back input and the batch limit keep the client's own output near the
 * high mark; only answers to a server's pings can pile up past this, and the
 * run ends then.
 */
inline constexpr size_t net_unsent_limit = 1024 * 1024;

/** What one cycle measured, before its batch. */
struct flow_inputs {
  size_t unsent;           // bytes that wait unsent (the connection's buffer and the system's)
  uint64_t oldest_age_ms;  // how long the oldest batch that waits has waited
  uint64_t silent_ms;      // how long output has waited while the server took nothing
  size_t pending_control;  // bytes mongoose holds to send (a server's pings' answers among them)
  uint64_t now_ms;
};

/** Why input began to be held back, or why the run is given up. */
enum class flow_cause {
  none,
  behind,  // the server does not keep up: too much waits unsent, or too long
  burst,   // more came in one cycle than one batch carries
  silent,  // give up: the server has taken nothing for too long
  pings,   // give up: answers to the server's pings pile up unsent
};

/** What one cycle does, in this order. */
struct flow_step {
  flow_cause give_up = flow_cause::none;  // silent or pings: end the run, nothing else
  flow_cause started = flow_cause::none;  // behind or burst: input is held back from now
  bool hold = false;                      // the queues go into the held state
  bool catch_up = false;                  // then the held state's batch is sent: the server keeps up again
  bool send = false;                      // the queues' batch is sent
};

class flow_control {
 public:
  /**
   * The cycle's step. queued_bytes tells how large the batch of what is
   * queued would be; it is asked only when the answer matters (not while
   * holding, nor once the backlog alone decides). A cycle that starts
   * holding may catch up at once: a burst, with nothing waiting, is sent as
   * its latest state in the same cycle.
   */
  flow_step next(const flow_inputs &in, size_t (*queued_bytes)());

  /** Whether input is being held back, and since when (ms). */
  bool holding() const { return holding_; }
  uint64_t holding_since_ms() const { return holding_since_ms_; }

 private:
  bool holding_ = false;
  uint64_t holding_since_ms_ = 0;
};
