// One run's connection: its attempts (connector.h), what waits unsent, what
// the server was told and the flow rules that hold input back, driven by
// mongoose's events and by the network thread's loop, which asks it how
// long it may wait and then lets it pump. It sets the run flags
// (net_client.h) as the connection comes up, fails or ends. No thread of
// its own: a test drives it with a manager and a server of its own.
#pragma once

#include <mongoose.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/byte_buffer.h"
#include "net/connector.h"
#include "net/flow_control.h"
#include "net/input_state.h"
#include "net/send_backlog.h"

class net_session {
 public:
  net_session() : buffer_(299) {}

  /**
   * Resolves url and dials its first address on manager, while running
   * stays true. \returns false when there is nothing to dial (said).
   */
  bool start(mg_mgr &manager, const char *url, const std::atomic<bool> &running);

  /** mongoose's events on the run's connection (net_event_handler passes them on). */
  void handle(mg_connection *connection, int event, void *event_data);

  /**
   * After a poll, at now_ms: the next address when one is due, the end of a
   * run whose server closed, or the cycle's batch, as the flow rules say.
   * \returns false once the run is over.
   */
  bool pump(uint64_t now_ms);

  /**
   * How long the next poll may wait, in ms. While connecting, a cycle.
   * Connected, until a cycle after the last hand-over; after a cycle that
   * found nothing to send, with nothing unsent or held back, -1 (no limit)
   * until input (the queues wake the thread), the socket or a stop.
   */
  int wait_ms();

  /** The connection a wake-up goes through (mongoose wants one); 0 before one. */
  unsigned long wake_id() const { return connect_.connection_id(); }

 private:
  void finish_run();
  void fail_run(mg_connection *connection, const char *reason);
  void reset_now(mg_connection *connection);
  bool give_up(mg_connection *connection, const char *reason);
  void send_batch(mg_connection *connection, uint64_t now);
  void be_patient(mg_connection *connection);
  bool cycle(mg_connection *connection, uint64_t now);
  connect_cause cause_of(mg_connection *connection, const char *message, int code);
  void on_error(mg_connection *connection, const char *message);
  void check_socket(mg_connection *connection);

  mg_mgr *manager_ = nullptr;
  net_connector connect_;        // the address, the attempts, the current connection
  bool probing_ = false;         // the server is asked what it speaks: the run ends once it has said
  bool orderly_end_ = false;     // the server sent a close frame or a FIN
  bool close_at_once_ = false;   // ...while output waited: it is not sent
  send_backlog backlog_;         // what waits unsent, and for how long
  input_state told_;             // what the server was told, and what is held back
  flow_control flow_;            // whether input is held back: the server does not keep up
  bool patient_ = false;         // TCP's user timeout is raised, for the rest of the connection
  uint64_t handed_over_us_ = 0;  // when the last batch was handed to the connection (monotonic_ns / 1000)
  uint64_t cycled_us_ = 0;       // when the last cycle looked, whether or not it handed a batch over
  bool quiet_ = false;           // the last cycle found nothing to send
  byte_buffer buffer_;           // the batch being built
};

/** mongoose's event handler for the run's connection: its fn_data is the session. */
void net_event_handler(mg_connection *connection, int event, void *event_data);
