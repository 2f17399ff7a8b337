// How far the server is behind in reading the client's output: how much
// waits unsent, since when its oldest batch has waited, and since when the
// server has taken nothing at all. The network thread alone uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

class send_backlog {
 public:
  /** Starts afresh, as for a new connection, at time now (ms). */
  void reset(uint64_t now);

  /** Notes a batch of bytes handed to the connection at now. */
  void sent(size_t bytes, uint64_t now);

  /**
   * Takes a measure of what waits unsent (the connection's buffer and the
   * system's, together) at now, before this cycle's batch is handed over.
   */
  void measure(size_t unsent, uint64_t now);

  size_t unsent() const { return unsent_; }

  /** How long the oldest batch that still waits has waited; 0 when none waits. */
  uint64_t oldest_age(uint64_t now) const;

  /** How long something has waited while the server took nothing; 0 when nothing waits. */
  uint64_t silent_for(uint64_t now) const;

 private:
  struct batch {
    uint64_t sent_at;
    size_t bytes;
  };
  std::deque<batch> waiting_;  // batches that may still wait, oldest first
  size_t waiting_bytes_ = 0;   // their bytes
  size_t unsent_ = 0;
  size_t unsent_after_send_ = 0;  // what waited once the last batch was handed over
  uint64_t taken_at_ = 0;         // when the server last took something, or nothing waited
};
