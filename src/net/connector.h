// Connecting a run: the address as typed, the CAs a wss:// server is checked
// against, the system resolver's addresses tried in turn (each has its time,
// then gives way to the next), the upgrade request with a fresh key, and
// TLS once TCP is up; and, when it fails, how far it got, for the failure's
// words. Used by the network thread alone; it says each failure on the
// console.
#pragma once

#include <mongoose.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/connect_report.h"
#include "net/scheme_probe.h"
#include "net/ws_address.h"

class net_connector {
 public:
  /**
   * Reads the CAs a wss:// url is to be checked against, for the runs that
   * follow: before the connection window opens, since the system's store
   * may take longer to read than the window lasts. Nothing for ws://.
   */
  static void read_cas(const char *url);

  /**
   * The last run's connection failure in words, for the line before
   * "Failed to connect to server"; "" when its own line said it. Any thread.
   */
  static std::string failure_words(unsigned window_ms);

  /**
   * Parses url into the address and, for wss://, makes sure the CAs were
   * read; then resolves its host within net_lookup_limit_ms, while running
   * stays true, keeping the addresses mongoose can dial.
   * \returns false when there is nothing to dial (said, unless running went false).
   */
  bool prepare(const char *url, const std::atomic<bool> &running);

  /**
   * Dials the resolver's address number index with handler and fn_data,
   * its upgrade request in place of mongoose's.
   * \returns the attempt's connection, or null when mongoose made none.
   */
  mg_connection *dial(mg_mgr &manager, size_t index, mg_event_handler_t handler, void *fn_data);

  /** Dials the next address: the current one gave way, or is overdue (then abandoned). */
  mg_connection *dial_next(mg_mgr &manager, mg_event_handler_t handler, void *fn_data);

  /** Whether the current attempt gave way or has had its time without connecting, and another address waits.
   */
  bool next_due(uint64_t now_ms) const;

  /** TCP is up: the attempt has reached its server; for wss://, TLS starts. */
  void reached(mg_connection *connection);

  /** The attempt's TLS handshake is done: the upgrade goes out. */
  void tls_done();

  /** The server answered the upgrade (its answer is checked elsewhere). */
  void answered();

  /** The run's connection failed for this cause (connect_report.h). */
  void failed(connect_cause cause);

  /**
   * An error on the attempt: before TCP was up, with another address to
   * try, it says so (reason: the error in words) and the attempt gives way.
   * \returns whether it gave way (the error then ends nothing).
   */
  bool give_way(mg_connection *connection, const std::string &reason);

  /**
   * The attempt ended unanswered after TCP was up: asks the server, on a
   * connection of the probe's own, whether it speaks the other scheme; its
   * verdict goes into the report.
   * \returns whether a probe runs (started now or before); false when there
   * is nothing to ask.
   */
  bool probe(mg_mgr &manager);

  /** Whether a probe was started and has its verdict, which is then in the report. */
  bool probe_finished();

  bool has_reached() const { return reached_; }
  bool tls() const { return address_.tls; }
  const std::string &key() const { return key_; }
  mg_connection *connection() const { return connection_; }
  /** The current attempt's connection id (it outlives the connection): 0 before one. */
  unsigned long connection_id() const { return connection_id_; }

  /** Whether the last run's failure is still being asked about (a probe runs). Any thread. */
  static bool failure_pending();

 private:
  bool more_addresses() const { return attempt_ + 1 < hosts_.size(); }
  bool without_zones();
  bool resolve(const std::atomic<bool> &running);
  void publish() const;

  ws_address address_;
  std::vector<std::string> hosts_;  // the resolver's addresses, as URL hosts
  size_t attempt_ = 0;              // the address being tried
  uint64_t attempt_started_ms_ = 0;
  mg_connection *connection_ = nullptr;  // the current attempt's
  unsigned long connection_id_ = 0;      // ...and its id
  bool reached_ = false;                 // its TCP connection is up
  bool gave_way_ = false;                // it failed before that: try the next address
  std::string key_;                      // its Sec-WebSocket-Key
  connect_report report_;                // how far it got, for the failure's words
  scheme_probe probe_;                   // asks a server that ended it unanswered what it speaks
  bool probed_ = false;                  // the probe was started
};
