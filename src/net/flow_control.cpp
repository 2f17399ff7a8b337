#include "net/flow_control.h"

#include "net/net_limits.h"

flow_step flow_control::next(const flow_inputs &in, size_t (*queued_bytes)()) {
  flow_step step;
  if (in.silent_ms > net_limit.server_silence_ms) {
    step.give_up = flow_cause::silent;
    return step;
  }
  if (in.pending_control > net_unsent_limit) {
    step.give_up = flow_cause::pings;
    return step;
  }
  if (!holding_) {
    if (in.unsent > net_backlog_high_bytes || in.oldest_age_ms > net_backlog_high_age_ms)
      step.started = flow_cause::behind;
    else if (queued_bytes() > net_batch_limit_bytes)
      step.started = flow_cause::burst;
    if (step.started != flow_cause::none) {
      holding_ = true;
      holding_since_ms_ = in.now_ms;
    }
  }
  if (holding_) {
    step.hold = true;
    if (in.unsent > net_backlog_low_bytes || in.oldest_age_ms > net_backlog_high_age_ms) return step;
    holding_ = false;
    step.catch_up = true;
  }
  step.send = true;
  return step;
}
