// The server address: checked to be a ws:// or wss:// URL with a host, and
// its host resolved by the system's resolver, so mongoose is handed an address
// it dials without name lookups of its own.
#pragma once

#include <string>

struct ws_address {
  bool tls;          // wss://
  std::string host;  // the host as written, without brackets
  std::string port;  // as written, or 80 / 443
  std::string path;  // from the first "/" on, "/" when absent
};

/**
 * Splits a ws:// or wss:// URL.
 * \returns null on success, otherwise what is wrong with it.
 */
const char *ws_address_parse(const char *url, ws_address &address);

/**
 * Resolves address.host with getaddrinfo and writes the URL mongoose should
 * dial: scheme, the numeric address, port and path.
 * \returns null on success, otherwise the resolver's message.
 */
const char *ws_address_resolve(const ws_address &address, std::string &dial_url);
