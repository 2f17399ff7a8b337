// Connecting a run: the address as typed, the CAs a wss:// server is checked
// against, the system resolver's addresses tried in turn (each has its time,
// then gives way to the next), the upgrade request with a fresh key, and
// TLS once TCP is up. Used by the network thread alone; it says each
// failure on the console.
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

struct net_connector {
  ws_address address;
  std::vector<std::string> hosts;  // the resolver's addresses, as URL hosts
  size_t attempt = 0;              // the address being tried
  uint64_t attempt_started_ms = 0;
  mg_connection *connection = nullptr;  // the current attempt's
  bool reached = false;                 // its TCP connection is up
  bool give_way = false;                // it failed before that: try the next address
  std::string key;                      // its Sec-WebSocket-Key
  connect_report report;                // how far it got, for the failure's words
  scheme_probe probe;                   // asks a server that ended it unanswered what it speaks
  bool probed = false;                  // the probe was started
};

/**
 * Reads the CAs a wss:// url is to be checked against, for the runs that
 * follow: before the connection window opens, since the system's store may
 * take longer to read than the window lasts. Nothing for ws://.
 */
void connector_read_cas(const char *url);

/**
 * Parses url into the connector's address and, for wss://, makes sure the
 * CAs were read; then resolves its host within net_lookup_limit_ms, while
 * running stays true, keeping the addresses mongoose can dial.
 * \returns false when there is nothing to dial (said, unless running went false).
 */
bool connector_prepare(net_connector &connector, const char *url, const std::atomic<bool> &running);

/**
 * Dials the resolver's address number index with handler, its upgrade
 * request in place of mongoose's.
 * \returns the attempt's connection, or null when mongoose made none.
 */
mg_connection *connector_dial(net_connector &connector, mg_mgr &manager, size_t index,
                              mg_event_handler_t handler);

/** Whether the attempt has had its time without connecting, and another address waits. */
bool connector_overdue(const net_connector &connector, uint64_t now_ms);

/** Leaves the current attempt to close on its own, unheard. */
void connector_abandon(net_connector &connector);

/** TCP is up: the attempt has reached its server; for wss://, TLS starts. */
void connector_reached(net_connector &connector, mg_connection *connection);

/**
 * An error on the attempt: before TCP was up, with another address to try,
 * it says so (reason: the error in words) and the attempt gives way.
 * \returns whether it gave way (the error then ends nothing).
 */
bool connector_give_way(net_connector &connector, mg_connection *connection, const std::string &reason);

/** The attempt's TLS handshake is done: the upgrade goes out. */
void connector_tls_done(net_connector &connector);

/** The server answered the upgrade (its answer is checked elsewhere). */
void connector_answered(net_connector &connector);

/** The run's connection failed for this cause (connect_report.h). */
void connector_failed(net_connector &connector, connect_cause cause);

/**
 * The attempt ended unanswered after TCP was up: asks the server, on a
 * connection of the probe's own, whether it speaks the other scheme. done
 * is called with the verdict, which is in the report then.
 * \returns whether a probe runs (started now or before): the run ends when
 * it is done; false when there is nothing to ask.
 */
bool connector_probe(net_connector &connector, mg_mgr &manager, void (*done)(scheme_probe &));

/**
 * The last run's connection failure in words, for the line before "Failed
 * to connect to server"; "" when its own line said it. Any thread.
 */
std::string connector_failure_words(unsigned window_ms);
