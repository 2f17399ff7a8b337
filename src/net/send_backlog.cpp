#include "net/send_backlog.h"

void send_backlog::reset(uint64_t now) {
  waiting_.clear();
  waiting_bytes_ = unsent_ = unsent_after_send_ = 0;
  taken_at_ = now;
}

void send_backlog::sent(size_t bytes, uint64_t now) {
  waiting_.push_back({now, bytes});
  waiting_bytes_ += bytes;
  unsent_ += bytes;
  unsent_after_send_ = unsent_;
}

void send_backlog::measure(size_t unsent, uint64_t now) {
  // Less waits than after the last hand-over: the server took some.
  if (unsent == 0 || unsent < unsent_after_send_) taken_at_ = now;
  unsent_ = unsent_after_send_ = unsent;
  // Output leaves in order: what waits is the newest of what was handed
  // over (a pong mongoose sent among the batches makes an age a bit older).
  while (!waiting_.empty() && waiting_bytes_ - waiting_.front().bytes >= unsent) {
    waiting_bytes_ -= waiting_.front().bytes;
    waiting_.pop_front();
  }
}

uint64_t send_backlog::oldest_age(uint64_t now) const {
  return unsent_ == 0 || waiting_.empty() ? 0 : now - waiting_.front().sent_at;
}

uint64_t send_backlog::silent_for(uint64_t now) const { return unsent_ == 0 ? 0 : now - taken_at_; }
