// The server address: checked to be a ws:// or wss:// URL with a host, and
// split into what the connection needs.
#pragma once

#include <string>

struct ws_address {
  bool tls;            // wss://
  std::string host;    // the host as written, without the brackets of an IPv6 literal
  std::string port;    // as written, or 80 / 443
  bool port_given;     // the URL wrote its port
  std::string target;  // path and query, "/" when absent; the fragment is dropped
};

/** What ws_address_parse says of a port that is not 1 to 65535. */
inline constexpr const char *ws_address_bad_port = "has an invalid port";

/**
 * Splits a ws:// or wss:// URL; to_listen allows port 0 (any free one).
 * \returns null on success, otherwise what is wrong with it.
 */
const char *ws_address_parse(const char *url, ws_address &address, bool to_listen = false);

/** A host as a URL writes it: an IPv6 address in brackets, anything else as it is. */
std::string ws_url_host(const std::string &host);
