// mongoose's error texts in words a user can act on. mongoose names its
// failures by its own internals ("MG_MAX_RECV_SIZE", "not http", "tls hs:
// rc -1, err 1"); the console says what happened instead.
#pragma once

#include <mongoose.h>

#include <string>

/**
 * The failure mongoose reported on connection as text (its MG_EV_ERROR
 * data), said from this end: peer is who is at the other end ("server" or
 * "client"). A TLS handshake failure names its cause. Texts this table does
 * not know are kept as they are.
 */
std::string net_failure_words(mg_connection *connection, const char *mongoose_text, const char *peer);

/**
 * Why connection's TLS handshake failed, from the TLS library's own state:
 * the certificate is not trusted (and why), it is for another name, or no
 * TLS answered. Each platform's TLS library has its own implementation.
 */
std::string tls_failure_reason(mg_connection *connection);

/** Whether the server of connection's TLS handshake sent its certificate: it speaks TLS. */
bool tls_server_sent_certificate(mg_connection *connection);
