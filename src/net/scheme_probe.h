// Whether a server that ended a connection unanswered speaks the other
// scheme: a connection of the probe's own to the same address sends that
// scheme's greeting (a TLS ClientHello after a dropped ws:// upgrade, a
// plain HTTP request after a dropped TLS handshake) and reads the first
// bytes back. A TLS server answers a ClientHello with a handshake or an
// alert record; an HTTP server answers a request with a status line.
#pragma once

#include <mongoose.h>

#include <string>

enum class probe_verdict { pending, yes, no };

struct scheme_probe {
  bool tls_greeting = false;
  probe_verdict verdict = probe_verdict::pending;
};

/**
 * Dials url_host:port (a URL's host: an IPv6 address in brackets) and asks
 * in TLS (tls_greeting) or plain HTTP; the verdict is set on the manager's
 * thread when it is in. probe must outlive the connection.
 * \returns false when no connection could be made.
 */
bool scheme_probe_start(scheme_probe &probe, mg_mgr &manager, const std::string &url_host,
                        const std::string &port);

/** Whether bytes that came first are the answer of the greeting's scheme. */
bool scheme_probe_answer_speaks(bool tls_greeting, const unsigned char *bytes, size_t size);
