// The server address: checked to be a ws:// or wss:// URL with a host, and
// split into what the connection needs.
#pragma once

#include <string>

struct ws_address {
  bool tls;            // wss://
  std::string host;    // the host as written, without the brackets of an IPv6 literal
  std::string port;    // as written, or 80 / 443
  std::string target;  // path and query, "/" when absent; the fragment is dropped
};

/**
 * Splits a ws:// or wss:// URL.
 * \returns null on success, otherwise what is wrong with it.
 */
const char *ws_address_parse(const char *url, ws_address &address);
