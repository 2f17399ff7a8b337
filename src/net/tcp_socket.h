// What the network client asks of its TCP socket beyond what mongoose does:
// noticing a peer that is gone or frozen, telling an orderly end from a
// failure, and dropping what is still unsent. The socket is mongoose's
// connection handle.
#pragma once

#include <cstddef>

/**
 * What the system may hold unsent for the client: about 0.3 s of the
 * heaviest input. Output past it waits in mongoose's buffer, where the
 * client sees it pile up when the server stops reading.
 */
inline constexpr int tcp_send_buffer_bytes = 64 * 1024;

/** Sets the socket's send buffer to tcp_send_buffer_bytes. */
void tcp_limit_send_buffer(void *socket);

/**
 * Makes a dead or frozen peer fail the connection within a bounded time:
 * keep-alive probes while idle, and a limit on unacknowledged data
 * (net_limits.h).
 */
void tcp_watch_liveness(void *socket);

/**
 * Sets how long sent data may stay unacknowledged, or the peer's receive
 * window shut (Linux 5.11 and later), before the connection fails. A peer
 * that has stopped reading keeps its window shut: while the client waits for
 * one to catch up, the limit is raised, and lowered again after.
 */
void tcp_set_user_timeout(void *socket, unsigned milliseconds);

/**
 * What the socket's next read would report; the data stays unread. For a
 * failed connection, error is set to the reason.
 */
enum tcp_peek_result {
  tcp_peek_data,    // bytes are waiting, or nothing has happened yet
  tcp_peek_closed,  // the peer ended the connection in order (FIN)
  tcp_peek_failed,  // the connection failed (reset, timed out, ...)
};
tcp_peek_result tcp_peek(void *socket, const char **error);

/** The socket's pending error as text, or null when there is none; code, when given, its number. Clears it.
 */
const char *tcp_pending_error(void *socket, int *code = nullptr);

/** A socket error number (mongoose's "connect: N", a pending error) as the system's words. */
const char *tcp_error_text(int code);

/**
 * What the system holds of the client's output that the peer has not
 * acknowledged; 0 where the system does not say (Windows).
 */
size_t tcp_unsent_bytes(void *socket);

/** Makes closing the socket discard whatever it has not yet sent, and reset the connection. */
void tcp_discard_unsent(void *socket);
