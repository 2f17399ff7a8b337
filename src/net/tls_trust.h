// The CAs a wss:// server is checked against, parsed once, before a run's
// connection window opens: the TLS library would otherwise parse the whole
// bundle (the system's holds about 140 certificates) at every connection,
// inside the window, which on a busy machine is longer than the window.
#pragma once

#include <mongoose.h>

#include <string>

/**
 * Parses bundle (PEM) into the CAs later connections are checked against,
 * in place of those of an earlier call.
 * \returns false when it holds no certificate the TLS library can read.
 */
bool tls_trust_prepare(const std::string &bundle);

/**
 * Starts TLS on connection (client side), for the server name host: the
 * server's certificate must chain to the prepared CAs and be for host.
 */
void tls_trust_start(mg_connection *connection, const std::string &host);
