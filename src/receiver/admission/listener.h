// The receiver's listeners: every connection starts here as HTTP, and goes
// where the table of routes main gives says (routes.h): a request is
// answered and closed; a WebSocket upgrade becomes, at its open, what its
// route makes of it (a page's stream, a capture client), handled by its
// role from then on; a connection that
// has not upgraded in time (receiver_limits.h) is closed. Beyond
// loopback, every request needs the receiver's token: without it a peer
// gets a short 403 and nothing else, the page and its files included.
// Peers beyond loopback that have not shown the token are strangers: at
// most listener_stranger_limit of them from one address (more are closed
// as they come) and listener_strangers_max in all (past it the oldest is
// closed), so that they never hold what loopback and token holders need.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/ws_address.h"
#include "receiver/admission/routes.h"

inline constexpr size_t listener_stranger_limit = 16;
inline constexpr size_t listener_strangers_max = 256;
/** While connections cannot be accepted (no descriptor left), the loop waits this long between looks. */
inline constexpr int listener_accept_retry_ms = 100;

/**
 * Requires token (access_token.h) of every upgrade from a peer not on a
 * loopback address; "" (the default) requires none.
 */
void listener_require_token(const std::string &token);

/** Serves TLS (wss://, https://) on the wss:// listeners' connections, with this certificate and key (PEM).
 */
void listener_use_tls(const std::string &certificate_pem, const std::string &key_pem);

/**
 * Listens on address (port 0: one the system picks), with TLS when it is
 * wss://; a page's stream is taken from that listener's own page alone.
 * \returns the listening connection, or null with why (in words: the port
 * is in use, the address is not this machine's...).
 */
mg_connection *listener_open(mg_mgr &manager, const ws_address &address, std::string &why);

/** The port a listener of listener_open got. */
std::string listener_port(const mg_connection *listening);

/**
 * What the listeners serve: a request is answered by the first row of
 * table (routes.h) that takes it, if its access admits it; none takes it:
 * a 404. The table lives as long as the listeners.
 */
void listener_route(const route *table, size_t count);

/** Answers c's request with a short status and text, and closes it (as the listener's own answers). */
void listener_reply(mg_connection *c, int status, const char *body);

/**
 * Names the receiver is reached by besides its addresses (lower case).
 * Every request's Host must name the listener (origin_policy.h's
 * host_names_listener): any other is a 403 with a line.
 */
void listener_allow_hosts(const std::vector<std::string> &names);

/** The listener's handler, for mg_http_listen. */
void listener_handler(mg_connection *c, int ev, void *ev_data);

/**
 * A line of mongoose's log. mongoose reports a failed accept only in its
 * log ("accept failed ... errno N"): such a line is taken note of and not
 * printed; the others (raw, often caused by peers: a bad request's bytes)
 * go to standard error only when verbose is set.
 */
void listener_log_line(const std::string &line, bool verbose);

/**
 * After a poll: whether an accept failed in it. The first of a spell is
 * said once; the loop then waits listener_accept_retry_ms, and the next
 * accepted connection ends the spell with a line.
 */
bool listener_accept_failed();
