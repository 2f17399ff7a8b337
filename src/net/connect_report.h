// How far a run's connection got before it failed, and that failure in
// words a user can act on: the address tried and the likely cause. Said on
// the line before "Failed to connect to server". Pure: the network thread
// fills the report, the main thread words it.
#pragma once

#include <string>

enum class connect_stage {
  resolving,     // the name is being looked up (its failures say themselves)
  dialling,      // TCP is being connected
  handshaking,   // TCP is up; for wss://, the TLS handshake runs
  upgrade_sent,  // the WebSocket upgrade was sent, its answer awaited
  answered,      // the server answered the upgrade (its error, if any, says itself)
};

enum class connect_cause {
  none,          // nothing happened within the window
  said,          // a failure that its own line explains (a 403, an untrusted certificate)
  refused,       // the machine answered that nothing listens on the port
  unreachable,   // no route to the machine or its network
  closed,        // the server ended the connection unanswered
  speaks_tls,    // ...and answers a TLS greeting: a ws:// address for a wss:// server
  speaks_plain,  // ...and answers plain HTTP: a wss:// address for a ws:// server
};

struct connect_report {
  std::string host;               // as the URL names it
  std::string port;               // as the URL names it, or 80 / 443
  bool port_given = false;        // the URL named its port
  bool tls = false;               // wss://
  std::string dialled;            // the address being tried, as a URL host ("" before one)
  bool name_is_loopback = false;  // a name (not localhost) whose every address is this machine's loopback
  connect_stage stage = connect_stage::resolving;
  connect_cause cause = connect_cause::none;
  bool probing = false;  // the server is being asked what it speaks: the words are not final
};

/** Whether a URL host (an IPv6 address in brackets) is a loopback address: 127.0.0.0/8 or [::1]. */
bool url_host_is_loopback(const std::string &host);

/**
 * The failure in words, without a level or newline; "" where the failure
 * has been said by its own line already (a lookup, a 403, a certificate).
 */
std::string connect_failure_words(const connect_report &report, unsigned window_ms);
