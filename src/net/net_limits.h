// The limits a run waits out before it gives up on a server, in one place.
// The program links the values below (net_limits.cpp); a test build links
// a definition of its own in their place, so that a test of what happens
// at a limit waits seconds where a run waits minutes.
#pragma once

struct net_limits {
  /**
   * A server that takes nothing at all for this long, while output waits, is
   * given up: longer than a streaming host freezes on a scene switch or a
   * busy machine, and longer than a host that reads slowly can look as if it
   * read nothing. A host's TCP frees its receive buffer, and opens a window
   * it has shut, only a whole received segment at a time, and on loopback
   * segments are up to 64 KiB: reading 1 KiB a second, it shows no progress
   * for about a minute.
   */
  unsigned server_silence_ms;
  /** How long the peer may leave sent data unacknowledged (or its window shut) before the connection fails. */
  unsigned tcp_user_timeout_ms;
  /** Keep-alive on an idle connection: the first probe after this much silence... */
  unsigned tcp_keepalive_idle_s;
  /** ...then one probe every this many seconds. */
  unsigned tcp_keepalive_interval_s;
};

/** The limits in force. */
extern const net_limits net_limit;
