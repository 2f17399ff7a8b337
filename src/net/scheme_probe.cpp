#include "net/scheme_probe.h"

#include <cstring>

namespace {

// A TLS 1.2 ClientHello any TLS server parses: ECDHE suites with AES-GCM,
// the curves and signatures in common use, a zero random (nothing is
// protected by this connection: it is closed at its first answer).
constexpr unsigned char client_hello[] = {
    0x16, 0x03, 0x01, 0x00, 0x51,  // record: handshake, 81 bytes
    0x01, 0x00, 0x00, 0x4d,        // ClientHello, 77 bytes
    0x03, 0x03,                    // TLS 1.2
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  // random
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  //
    0x00,                                                                                // no session id
    0x00, 0x08, 0xc0, 0x2f, 0xc0, 0x2b, 0xc0, 0x30, 0xc0, 0x2c,                          // four suites
    0x01, 0x00,                                                                          // no compression
    0x00, 0x1c,                                                              // extensions, 28 bytes
    0x00, 0x0a, 0x00, 0x06, 0x00, 0x04, 0x00, 0x1d, 0x00, 0x17,              // groups: x25519, P-256
    0x00, 0x0b, 0x00, 0x02, 0x01, 0x00,                                      // point formats
    0x00, 0x0d, 0x00, 0x08, 0x00, 0x06, 0x04, 0x03, 0x08, 0x04, 0x04, 0x01,  // signatures
};
constexpr char http_request[] = "GET / HTTP/1.1\r\nHost: probe\r\nConnection: close\r\n\r\n";

void decide(mg_connection *c, probe_verdict verdict) {
  auto *probe = static_cast<scheme_probe *>(c->fn_data);
  c->fn = nullptr;
  c->is_closing = 1;
  probe->verdict = verdict;
}

void handle(mg_connection *c, int event, void *) {
  auto *probe = static_cast<scheme_probe *>(c->fn_data);
  switch (event) {
    case MG_EV_CONNECT:
      if (probe->tls_greeting)
        mg_send(c, client_hello, sizeof(client_hello));
      else
        mg_send(c, http_request, sizeof(http_request) - 1);
      break;
    case MG_EV_READ:
      if (c->recv.len >= 5)
        decide(c, scheme_probe_answer_speaks(probe->tls_greeting, c->recv.buf, c->recv.len)
                      ? probe_verdict::yes
                      : probe_verdict::no);
      break;
    case MG_EV_ERROR:
    case MG_EV_CLOSE: decide(c, probe_verdict::no); break;
    default: break;
  }
}

}  // namespace

bool scheme_probe_answer_speaks(bool tls_greeting, const unsigned char *bytes, size_t size) {
  if (tls_greeting)  // a handshake or an alert record, of TLS 1.0 to 1.3
    return size >= 3 && (bytes[0] == 0x16 || bytes[0] == 0x15) && bytes[1] == 0x03 && bytes[2] <= 0x04;
  return size >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0;
}

bool scheme_probe_start(scheme_probe &probe, mg_mgr &manager, const std::string &url_host,
                        const std::string &port) {
  probe.verdict = probe_verdict::pending;
  const std::string url = "tcp://" + url_host + ":" + port;
  return mg_connect(&manager, url.c_str(), handle, &probe) != nullptr;
}
