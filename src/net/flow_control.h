// When the client sends, holds input back, catches up or gives up, from what
// waits unsent: a pure function of its inputs and of whether it holds, on
// the caller's clock, so that every mark can be tried on a fake one.
#pragma once

#include <cstddef>
#include <cstdint>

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
